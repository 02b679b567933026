// Reading the document security store.
#include "ValidationData.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace folvex {

namespace {

// Turns the three stream arrays of a PDF's /DSS dictionary into lists of decoded byte strings. One
// helper fills each list; whatever is absent, of the wrong type or undecodable just leaves its
// list shorter, so the caller gets what could be read and no error.
constexpr int kMaxEntries = 4096;
constexpr size_t kMaxEntrySize = 8u << 20;

void readStreams(QPDFObjectHandle array, std::vector<std::string>& into)
{
    if (!array.isArray())
        return;
    const int n = std::min(array.getArrayNItems(), kMaxEntries);
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle stream = array.getArrayItem(i);
        if (!stream.isStream())
            continue;
        // Caught per stream, so that one failing filter costs its own entry and the loop goes on.
        try {
            std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            if (data && data->getSize() <= kMaxEntrySize)
                into.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        } catch (...) {
        }
    }
}

}  // namespace

ValidationData readDocumentSecurityStore(QPDF& pdf)
{
    ValidationData data;
    try {
        QPDFObjectHandle dss = pdf.getTrailer().getKey("/Root").getKey("/DSS");
        if (!dss.isDictionary())
            return data;
        readStreams(dss.getKey("/Certs"), data.certificates);
        readStreams(dss.getKey("/CRLs"), data.crls);
        readStreams(dss.getKey("/OCSPs"), data.ocspResponses);
    } catch (...) {
    }
    return data;
}

}  // namespace folvex
