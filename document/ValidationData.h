// The validation data a PDF carries for its signatures: the document security store (/DSS)
// with its certificates, CRLs and OCSP responses, as DER.
#ifndef FOLVEX_VALIDATIONDATA_H
#define FOLVEX_VALIDATIONDATA_H

// qpdf's smart pointers as the standard library's.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

namespace folvex {

struct ValidationData {
    std::vector<std::string> certificates;
    std::vector<std::string> crls;
    std::vector<std::string> ocspResponses;
};

// The catalog's /DSS /Certs, /CRLs and /OCSPs streams, decoded. Streams that cannot be
// decoded are left out; at most a few thousand of each, each at most a few megabytes.
ValidationData readDocumentSecurityStore(QPDF& pdf);

}  // namespace folvex

#endif
