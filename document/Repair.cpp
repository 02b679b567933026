// Repair through qpdf, which reconstructs a lost or wrong cross-reference table from the
// objects themselves.
#include "Repair.h"

// Use qpdf's interface without its deprecated pointer wrapper.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace folvex {

bool repairDocument(const char* data, size_t length, std::string& repaired)
{
    if (!data || length == 0)
        return false;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processMemoryFile("document", data, length, "");
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Plain objects and a cross-reference table: the simplest file for any reader.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        if (!out || out->getSize() == 0)
            return false;
        repaired.assign(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace folvex
