// Keys and certificates for sealing tests, made fresh by the openssl tool in a directory the
// test owns (never a key of real use), and a way to run the independent command-line tools
// (openssl, pdfsig, qpdf, pdfdetach) that judge what the library wrote. Plain C++, no Qt.
#ifndef PENVORA_TESTS_SEALKEYS_H
#define PENVORA_TESTS_SEALKEYS_H

#include <string>
#include <vector>

namespace fixtures {

struct SealKeys {
    std::string caCert;        // PEM, the test CA that issued the station certificate
    std::string stationP12;    // PKCS#12: station key, its signing certificate and the CA
    std::string stationCert;   // PEM, the station certificate alone
    std::string password;      // of both PKCS#12 files
    std::string noSigningP12;  // PKCS#12 whose certificate allows key encipherment only
    std::string evidenceCert;  // PEM, the archive's certificate pen evidence is encrypted to
    std::string evidenceKey;   // PEM, its private key (unencrypted)
    std::string tsaCert;       // PEM, a time-stamp server's certificate (time stamping only)
    std::string tsaKey;        // PEM, its private key
    std::string tsaConfig;     // the openssl ts configuration that answers with them
};

// False when the openssl tool is missing or fails.
bool makeSealKeys(const std::string& dir, SealKeys& keys);

// The same keys with a time-stamp server whose tokens are about paddingBytes larger: its
// replies also carry a certificate with a comment of that length. False when openssl fails.
bool makeLargeTimestampKeys(const SealKeys& keys, size_t paddingBytes, SealKeys& large);

// A time-stamp server on the loopback address for the test's lifetime: each HTTP POST of a
// time-stamp query is answered by "openssl ts -reply" with the test keys' time-stamp server.
// Other modes reject every query, or hang up without an answer.
class TimestampServer {
public:
    enum class Mode { Answer, Reject, HangUp };
    explicit TimestampServer(const SealKeys& keys, Mode mode = Mode::Answer);
    ~TimestampServer();
    TimestampServer(const TimestampServer&) = delete;
    TimestampServer& operator=(const TimestampServer&) = delete;

    bool listening() const { return m_port > 0; }
    std::string url() const;  // "http://127.0.0.1:<port>/tsa"
    int answered() const;     // queries answered so far

private:
    void run();
    void answer(int connection);

    SealKeys m_keys;
    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    struct State;
    State* m_state;
};

// A PKI for long-term signatures, all made by the openssl tool: a root, an issuing CA under
// it, and the station and time-stamp server certificates the issuing CA issued. The station
// and time-stamp server certificates name an OCSP responder at baseUrl + "/ocsp", the
// issuing CA a CRL at baseUrl + "/root.crl" (the root's). The SealKeys part holds the
// station's PKCS#12 (key, certificate, issuing CA and root) and the time-stamp server, usable
// with TimestampServer.
struct LongTermKeys {
    SealKeys keys;
    std::string dir;
    std::string rootCert, issuingCert, issuingKey;
    std::string issuingConfig, rootConfig;  // openssl ca configurations
    std::string rootCrl;                    // DER, the root's current CRL
};
bool makeLongTermKeys(const std::string& dir, const std::string& baseUrl, LongTermKeys& pki);
// Marks the station certificate revoked in the issuing CA's records: the responder says so.
bool revokeStationCertificate(LongTermKeys& pki);

// The OCSP responder and the CRL on the loopback address: "POST /ocsp" is answered by
// "openssl ocsp -index ... -reqin ... -respout ..." from the issuing CA's records, "GET
// /root.crl" with the root's CRL. Listens from construction; serve() starts answering.
class ValidationServer {
public:
    ValidationServer();
    ~ValidationServer();
    ValidationServer(const ValidationServer&) = delete;
    ValidationServer& operator=(const ValidationServer&) = delete;

    bool listening() const { return m_port > 0; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    void serve(const LongTermKeys& pki);
    void refuse(bool refusing = true);  // while on, every request gets "503 Service Unavailable"
    void stop();                        // closes the port
    int ocspAnswered() const;
    int crlAnswered() const;

private:
    void run();
    void answer(int connection);

    LongTermKeys m_pki;
    int m_listen = -1;
    int m_port = 0;
    struct State;
    State* m_state;
};

// Runs a program found on PATH with these arguments, no shell involved; stdout and stderr
// together go to output. Returns the exit status, or -1 when it could not run.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// The bytes a signature's /ByteRange covers and the DER signature in its /Contents, for the
// last signature dictionary in the file. False when there is none.
bool lastSignature(const std::string& pdf, std::string& signedBytes, std::string& der);

}  // namespace fixtures

#endif
