// Test keys from the openssl tool, and running tools without a shell.
#include "tests/support/SealKeys.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace fixtures {

// Makes short-lived keys, certificates and CA records by running the openssl tool, and answers
// time stamp, OCSP and CRL requests over loopback HTTP from those files. Tool runs go through
// runTool, and the key builders stop at the first step that fails. Both servers share
// serveUntilStopped and readRequest: one thread takes a connection, answers it and closes it
// before it accepts the next. For long-term keys, construct ValidationServer first so that its
// port is known, pass its base URL to makeLongTermKeys, then call serve. lastSignature stands
// apart and cuts the last signature and the bytes it covers out of a PDF.
int runTool(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    // In the child, standard output and errors both go into the pipe. The child's spare pipe ends
    // are closed, so the parent sees the end of the output once the tool is gone.
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // execvp wants a null-terminated array of mutable pointers. They point into argv, which
        // stays alive until the call. If the tool cannot be started, the child leaves with 127 and
        // skips the parent's exit handlers.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting: a tool that fills the pipe would block for ever if the
    // parent sat in waitpid first. The parent's write end has to be closed by now, or read would
    // not report the end.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // Filled in for a failing tool as well, so the caller can show its message.
    if (output)
        *output = text;
    // The tool's own exit code, or -1 when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// Success means exit code 0; the tool's output is dropped.
bool ok(const std::vector<std::string>& argv)
{
    std::string ignored;
    return runTool(argv, &ignored) == 0;
}

// A key and a certificate issued by the test CA with the given key usage.
bool issue(const std::string& dir, const std::string& name, const std::string& subject,
           const std::string& usage, const std::string& extra = std::string())
{
    const std::string key = dir + "/" + name + ".key";
    const std::string csr = dir + "/" + name + ".csr";
    const std::string ext = dir + "/" + name + ".ext";
    // The extension file comes first because the x509 step reads it. extra is appended as further
    // lines, so it must end with a line end of its own. The CA's certificate and key must already
    // be in dir.
    return writeText(ext, "keyUsage=critical," + usage + "\n" + extra) &&
           ok({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
               subject}) &&
           ok({"openssl", "x509", "-req", "-in", csr, "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
               "-CAcreateserial", "-days", "2", "-out", dir + "/" + name + ".pem", "-extfile", ext});
}

// Accepts connections on listen until stop is set, each answered in turn and closed.
template <typename Answer>
void serveUntilStopped(int listen, const std::atomic<bool>& stop, Answer answer)
{
    while (!stop) {
        // Waits at most 50 ms at a time, so a set stop flag is noticed soon even when no client
        // connects. A request being answered is finished first.
        pollfd p{listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int connection = ::accept(listen, nullptr, nullptr);
        if (connection < 0)
            continue;
        // answer may return early without replying; the connection is closed either way, which the
        // client sees as a hang-up.
        answer(connection);
        ::close(connection);
    }
}

// One HTTP request from connection: its request line and its body (Content-Length bytes; none
// without that header). False when the connection ends first, or when lengthRequired and the
// head names no length.
bool readRequest(int connection, bool lengthRequired, std::string& line, std::string& body)
{
    std::string request;
    char buffer[4096];
    // bodyAt stays npos until the blank line has been found; from then on the two values tell how
    // many bytes to expect.
    size_t bodyAt = std::string::npos, bodyLength = 0;
    for (;;) {
        // Tested before recv: when head and body arrive together, another recv would wait for
        // bytes that do not come.
        if (bodyAt != std::string::npos && request.size() >= bodyAt + bodyLength)
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        request.append(buffer, static_cast<size_t>(n));
        if (bodyAt == std::string::npos) {
            // Searches the whole text so far, because the blank line may be split between two
            // reads.
            const size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            bodyAt = end + 4;
            // Header names are case-insensitive, so the search runs on a lower-case copy; the
            // request line and body are taken from the original.
            std::string headers = request.substr(0, end);
            for (char& c : headers)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t at = headers.find("content-length:");
            if (at == std::string::npos && lengthRequired)
                return false;
            // 15 is the length of "content-length:"; stoul skips the space after it.
            // "Content-Length: 42" gives 42.
            bodyLength = at == std::string::npos ? 0 : static_cast<size_t>(std::stoul(headers.substr(at + 15)));
        }
    }
    line = request.substr(0, request.find("\r\n"));
    // Bytes beyond the announced length are dropped.
    body = request.substr(bodyAt, bodyLength);
    return true;
}

}  // namespace

// Fills in the paths before any tool runs, so they are set even when false is returned. dir must
// exist.
bool makeSealKeys(const std::string& dir, SealKeys& keys)
{
    keys.password = "test-only-pass";
    keys.caCert = dir + "/ca.pem";
    keys.stationCert = dir + "/station.pem";
    keys.stationP12 = dir + "/station.p12";
    keys.noSigningP12 = dir + "/nosign.p12";
    keys.evidenceCert = dir + "/archive.pem";
    keys.evidenceKey = dir + "/archive.key";
    keys.tsaCert = dir + "/tsa.pem";
    keys.tsaKey = dir + "/tsa.key";
    keys.tsaConfig = dir + "/tsa.cnf";
    // makeLargeTimestampKeys searches this text for the exact "certs" line, so a change to its
    // wording must be made there too.
    const std::string config = "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + dir +
                               "/tsa.serial\ncrypto_device = builtin\nsigner_cert = " + keys.tsaCert +
                               "\ncerts = " + dir + "/ca.pem\nsigner_key = " + keys.tsaKey +
                               "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                               "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
                               "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n";
    if (!writeText(keys.tsaConfig, config) || !writeText(dir + "/tsa.serial", "01\n"))
        return false;
    // The CA comes first since issue signs with its files. The time stamp certificate needs the
    // critical timeStamping usage, without which openssl refuses it as a signer. The certificates
    // last two days, so they have to be made afresh. Only the station's PKCS#12 file also carries
    // the CA certificate.
    return ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
               keys.caCert, "-days", "2", "-subj", "/CN=Penvora Test CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
           issue(dir, "station", "/O=Penvora Tests/CN=Test Station", "digitalSignature,nonRepudiation") &&
           issue(dir, "nosign", "/O=Penvora Tests/CN=Encryption Only", "keyEncipherment") &&
           issue(dir, "archive", "/O=Penvora Tests/CN=Test Archive", "keyEncipherment") &&
           issue(dir, "tsa", "/O=Penvora Tests/CN=Test Time Stamps", "digitalSignature,nonRepudiation",
                 "extendedKeyUsage=critical,timeStamping\n") &&
           ok({"openssl", "pkcs12", "-export", "-inkey", dir + "/station.key", "-in", keys.stationCert,
               "-certfile", keys.caCert, "-passout", "pass:" + keys.password, "-out", keys.stationP12}) &&
           ok({"openssl", "pkcs12", "-export", "-inkey", dir + "/nosign.key", "-in", dir + "/nosign.pem",
               "-passout", "pass:" + keys.password, "-out", keys.noSigningP12});
}

bool makeLargeTimestampKeys(const SealKeys& keys, size_t paddingBytes, SealKeys& large)
{
    // Only tsaConfig changes below; large goes on sharing the keys and certificates of the
    // original set.
    large = keys;
    const std::string dir = keys.tsaConfig.substr(0, keys.tsaConfig.rfind('/'));
    // The size is part of the file names, so sets with different padding can lie side by side in
    // one folder.
    const std::string filler = dir + "/filler-" + std::to_string(paddingBytes) + ".pem";
    large.tsaConfig = dir + "/tsa-" + std::to_string(paddingBytes) + ".cnf";
    std::ifstream in(keys.tsaConfig);
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string certs = "\ncerts = " + dir + "/ca.pem\n";
    // False when the line is not there, for example when the configuration file could not be read
    // and config is empty.
    const size_t at = config.find(certs);
    if (at == std::string::npos)
        return false;
    // "certs" names one file: the CA and the filler together.
    const std::string bundle = dir + "/tsa-certs-" + std::to_string(paddingBytes) + ".pem";
    config.replace(at, certs.size(), "\ncerts = " + bundle + "\n");
    // The padding goes into a comment extension, so 5000 padding bytes make the filler certificate
    // at least 5000 bytes larger. It reaches the replies through the bundle written below.
    if (!writeText(large.tsaConfig, config) ||
        !ok({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", dir + "/filler.key", "-out", filler, "-days", "2", "-subj", "/CN=Large Filler",
             "-addext", "nsComment=" + std::string(paddingBytes, 'x')}))
        return false;
    std::ifstream ca(dir + "/ca.pem"), fill(filler);
    const std::string both =
        std::string(std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()) +
        std::string(std::istreambuf_iterator<char>(fill), std::istreambuf_iterator<char>());
    return writeText(bundle, both);
}

// Shared between the server's thread and its owner; the flag and the counter are atomic because
// both sides use them without a lock.
struct TimestampServer::State {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
};

TimestampServer::TimestampServer(const SealKeys& keys, Mode mode)
    : m_keys(keys), m_mode(mode), m_state(new State)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads back which one it was.
    // Parallel runs therefore do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // On failure the constructor returns without starting a thread; the destructor copes with that
    // through its joinable test.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started last, when socket and port are ready. The thread holds this, so the object must stay
    // at its address while the thread runs.
    m_state->thread = std::thread([this] { run(); });
}

TimestampServer::~TimestampServer()
{
    // The order matters: the thread uses the socket and the state until it has been joined, so
    // both are released only afterwards.
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    delete m_state;
}

std::string TimestampServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/tsa";
}

// Counts requests that were read in full and got a reply or a deliberate hang-up; one for which
// openssl failed is not counted.
int TimestampServer::answered() const
{
    return m_state->answered;
}

void TimestampServer::run()
{
    serveUntilStopped(m_listen, m_state->stop, [this](int connection) { answer(connection); });
}

void TimestampServer::answer(int connection)
{
    // The request: headers up to the blank line, then Content-Length bytes of query.
    std::string line, query;
    // A query without Content-Length is turned away, since its end could not be told.
    if (!readRequest(connection, true, line, query))
        return;
    // Queries and replies in a folder of the server's own, beside the keys.
    const std::string dir = m_keys.tsaConfig.substr(0, m_keys.tsaConfig.rfind('/')) + "/tsa-work";
    ::mkdir(dir.c_str(), 0700);
    // The names are fixed and overwritten by each request, which works because one thread answers
    // one connection at a time.
    const std::string queryFile = dir + "/query.tsq", reply = dir + "/reply.tsr";
    writeText(queryFile, query);
    std::string replyBytes;
    // The request has been read completely, so the client sees the connection close while it waits
    // for the reply.
    if (m_mode == Mode::HangUp) {
        ++m_state->answered;
        return;
    }
    if (m_mode == Mode::Reject) {
        // PKIStatusInfo with status 2: rejection, and no token.
        replyBytes = std::string("\x30\x05\x30\x03\x02\x01\x02", 7);
    } else {
        std::string ignored;
        if (runTool({"openssl", "ts", "-reply", "-config", m_keys.tsaConfig, "-queryfile", queryFile, "-signer",
                     m_keys.tsaCert, "-inkey", m_keys.tsaKey, "-out", reply},
                    &ignored) != 0)
            return;
        std::ifstream in(reply, std::ios::binary);
        replyBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
        std::to_string(replyBytes.size()) + "\r\nConnection: close\r\n\r\n" + replyBytes;
    // Counted before the reply goes out: the client may act on it before this thread runs again.
    ++m_state->answered;
    size_t sent = 0;
    // send may accept only part of the data, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a client that has gone into an error return; otherwise SIGPIPE could end
    // the whole test process.
    while (sent < response.size()) {
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

namespace {

// The settings that "openssl ca" works from. The file names must match those prepareCa creates.
// With copy_extensions set to none, extensions in a request are ignored and only those of the
// -extfile count.
std::string caConfig(const std::string& dir, const std::string& name)
{
    const std::string base = dir + "/" + name;
    return "[ ca ]\ndefault_ca = this_ca\n[ this_ca ]\ndatabase = " + base +
           "-index.txt\nnew_certs_dir = " + base + "-issued\nserial = " + base +
           "-serial\ncrlnumber = " + base + "-crlnumber\ncertificate = " + base +
           ".pem\nprivate_key = " + base +
           ".key\ndefault_md = sha256\ndefault_days = 2\ndefault_crl_days = 1\npolicy = any\n"
           "unique_subject = no\ncopy_extensions = none\n[ any ]\ncommonName = supplied\n"
           "organizationName = optional\n";
}

// "openssl ca" expects its records to exist, so they are created here: an empty index, the first
// serial number, the first CRL number and the folder for issued certificates. Must run before
// issueFromCa for that CA.
bool prepareCa(const std::string& dir, const std::string& name)
{
    const std::string base = dir + "/" + name;
    ::mkdir((base + "-issued").c_str(), 0700);
    return writeText(base + "-index.txt", "") && writeText(base + "-serial", "1000\n") &&
           writeText(base + "-crlnumber", "01\n") && writeText(base + ".cnf", caConfig(dir, name));
}

// A key and a certificate request, then the certificate from the CA's records.
bool issueFromCa(const std::string& dir, const std::string& ca, const std::string& name,
                 const std::string& subject, const std::string& extensions)
{
    // Unlike issue, this goes through "openssl ca", which enters the certificate in the CA's
    // index. Revoking it and answering OCSP requests about it both rely on that entry.
    const std::string base = dir + "/" + name;
    return writeText(base + ".ext", extensions) &&
           ok({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out",
               base + ".csr", "-subj", subject}) &&
           ok({"openssl", "ca", "-batch", "-notext", "-config", dir + "/" + ca + ".cnf", "-in", base + ".csr",
               "-out", base + ".pem", "-extfile", base + ".ext"});
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Builds a root, an issuing CA below it, and station and time stamp certificates below that.
// baseUrl is written into the certificates, so it must be the address at which the server will
// really answer.
bool makeLongTermKeys(const std::string& dir, const std::string& baseUrl, LongTermKeys& pki)
{
    pki.dir = dir;
    pki.rootCert = dir + "/root.pem";
    pki.issuingCert = dir + "/issuing.pem";
    pki.issuingKey = dir + "/issuing.key";
    pki.rootConfig = dir + "/root.cnf";
    pki.issuingConfig = dir + "/issuing.cnf";
    pki.rootCrl = dir + "/root.crl";
    SealKeys& k = pki.keys;
    k.password = "test-only-pass";
    k.caCert = pki.rootCert;
    k.stationCert = dir + "/lt-station.pem";
    k.stationP12 = dir + "/lt-station.p12";
    k.tsaCert = dir + "/lt-tsa.pem";
    k.tsaKey = dir + "/lt-tsa.key";
    k.tsaConfig = dir + "/lt-tsa.cnf";
    // The leaves point to OCSP, while the issuing CA's certificate points to the root's CRL. The
    // paths /ocsp and /root.crl must match what ValidationServer::answer looks for.
    const std::string leafAccess = "authorityInfoAccess=OCSP;URI:" + baseUrl + "/ocsp\n";
    // Issuing CA and root in one file, used for the time stamp replies and for the station's
    // PKCS#12 file.
    const std::string chain = dir + "/lt-chain.pem";
    const std::string config = "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + dir +
                               "/lt-tsa.serial\ncrypto_device = builtin\nsigner_cert = " + k.tsaCert +
                               "\ncerts = " + chain + "\nsigner_key = " + k.tsaKey +
                               "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                               "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
                               "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n";
    // The time stamp configuration may already name the chain file, which is written only after
    // both CA certificates exist.
    if (!writeText(k.tsaConfig, config) || !writeText(dir + "/lt-tsa.serial", "01\n") ||
        !prepareCa(dir, "root") || !prepareCa(dir, "issuing"))
        return false;
    // Each step needs the files of the one before: the root signs the issuing CA, which signs the
    // two leaves; then the chain is joined and the station's key is packed with it.
    if (!ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/root.key", "-out",
             pki.rootCert, "-days", "3", "-subj", "/O=Penvora Tests/CN=Penvora Test Root", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) ||
        !issueFromCa(dir, "root", "issuing", "/O=Penvora Tests/CN=Penvora Test Issuing CA",
                     "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                     "crlDistributionPoints=URI:" +
                         baseUrl + "/root.crl\n") ||
        !issueFromCa(dir, "issuing", "lt-station", "/O=Penvora Tests/CN=Long-Term Station",
                     "keyUsage=critical,digitalSignature,nonRepudiation\n" + leafAccess) ||
        !issueFromCa(
            dir, "issuing", "lt-tsa", "/O=Penvora Tests/CN=Long-Term Time Stamps",
            "keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\n" +
                leafAccess) ||
        !writeText(chain, readText(pki.issuingCert) + readText(pki.rootCert)) ||
        !ok({"openssl", "pkcs12", "-export", "-inkey", dir + "/lt-station.key", "-in", k.stationCert,
             "-certfile", chain, "-passout", "pass:" + k.password, "-out", k.stationP12}))
        return false;
    // "openssl ca" writes the CRL as PEM; the second call converts it to DER, the form in which
    // the server hands it out.
    return ok({"openssl", "ca", "-batch", "-config", pki.rootConfig, "-gencrl", "-out",
               dir + "/root-crl.pem"}) &&
           ok({"openssl", "crl", "-in", dir + "/root-crl.pem", "-outform", "DER", "-out", pki.rootCrl});
}

// Changes only the issuing CA's index; the certificate file stays as it is. OCSP replies made from
// then on report it as revoked, because the index is read anew for each request.
bool revokeStationCertificate(LongTermKeys& pki)
{
    return ok({"openssl", "ca", "-batch", "-config", pki.issuingConfig, "-revoke", pki.keys.stationCert});
}

// Shared by the server's thread and the caller, hence atomic. The two counters are kept apart so
// that a caller can tell which kind of request was served.
struct ValidationServer::State {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> ocsp{0}, crl{0};
    std::atomic<bool> refusing{false};
};

ValidationServer::ValidationServer() : m_state(new State)
{
    // Binds and listens but starts no thread, so baseUrl is known before any certificate exists.
    // Clients that connect before serve wait in the queue.
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

ValidationServer::~ValidationServer()
{
    // stop can run twice, so an explicit call before destruction does no harm.
    stop();
    delete m_state;
}

std::string ValidationServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void ValidationServer::serve(const LongTermKeys& pki)
{
    // Copied before the thread starts, because answer reads m_pki without a lock. After stop the
    // socket is -1 and no thread is started.
    m_pki = pki;
    if (m_listen >= 0 && !m_state->thread.joinable())
        m_state->thread = std::thread([this] { run(); });
}

// Takes effect from the next request read and can be switched back. While it is on, clients get a
// 503 and nothing is counted.
void ValidationServer::refuse(bool refusing)
{
    m_state->refusing = refusing;
}

void ValidationServer::stop()
{
    // Joins the thread before closing the socket it polls. Setting m_listen to -1 keeps a second
    // call from closing a descriptor that may belong to something else by then.
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

// Replies with 503 or 404 are not counted, nor are requests for which openssl failed.
int ValidationServer::ocspAnswered() const
{
    return m_state->ocsp;
}

int ValidationServer::crlAnswered() const
{
    return m_state->crl;
}

void ValidationServer::run()
{
    serveUntilStopped(m_listen, m_state->stop, [this](int connection) { answer(connection); });
}

void ValidationServer::answer(int connection)
{
    std::string line, requestBody;
    // No length is required here, since a GET for the CRL has no body.
    if (!readRequest(connection, false, line, requestBody))
        return;
    if (m_state->refusing) {
        const std::string gone =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, gone.data(), gone.size(), MSG_NOSIGNAL);
        return;
    }
    std::string type = "application/pkix-crl", body;
    const std::string work = m_pki.dir + "/validation-work";
    ::mkdir(work.c_str(), 0700);
    // Compares only the start of the request line, 10 characters here and 13 for the CRL, so the
    // HTTP version after the path does not matter.
    if (line.compare(0, 10, "POST /ocsp") == 0) {
        writeText(work + "/request.der", requestBody);
        std::string ignored;
        // The issuing CA signs the reply itself, so no separate responder certificate is involved.
        // The reply is valid for one day.
        if (runTool({"openssl", "ocsp", "-index", m_pki.dir + "/issuing-index.txt", "-CA", m_pki.issuingCert,
                     "-rsigner", m_pki.issuingCert, "-rkey", m_pki.issuingKey, "-reqin",
                     work + "/request.der", "-respout", work + "/response.der", "-ndays", "1"},
                    &ignored) != 0)
            return;
        body = readText(work + "/response.der");
        type = "application/ocsp-response";
        // Raised before the reply is sent, so a client that has its answer finds it counted.
        ++m_state->ocsp;
    } else if (line.compare(0, 13, "GET /root.crl") == 0) {
        body = readText(m_pki.rootCrl);
        ++m_state->crl;
    } else {
        const std::string missing =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, missing.data(), missing.size(), MSG_NOSIGNAL);
        return;
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// signedBytes gets the two stretches the signature covers, der the signature between them. False
// when there is no /ByteRange or its numbers do not fit the file.
bool lastSignature(const std::string& pdf, std::string& signedBytes, std::string& der)
{
    static const std::regex range(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    long long r[4] = {0, 0, 0, 0};
    bool found = false;
    // Each match overwrites the one before, so the last /ByteRange in the file remains; signatures
    // added later are appended behind earlier ones.
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), range); it != std::sregex_iterator(); ++it) {
        for (int i = 0; i < 4; ++i)
            r[i] = std::stoll((*it)[i + 1].str());
        found = true;
    }
    // The second stretch must end within the file, and the gap must have room for the two angle
    // brackets.
    if (!found || r[2] + r[3] > static_cast<long long>(pdf.size()) || r[2] <= r[1] + 1)
        return false;
    signedBytes = pdf.substr(0, static_cast<size_t>(r[1])) +
                  pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
    // The gap holds the hex string with its brackets. With the range 0 100 150 50 the digits start
    // at 101 and number 48, which makes 24 bytes.
    const std::string hex = pdf.substr(static_cast<size_t>(r[1]) + 1, static_cast<size_t>(r[2] - r[1] - 2));
    der.clear();
    // Takes the digits in pairs; a single one left over is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        der.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // The reserved space is padded with zeros after the signature; DER readers stop at its
    // own length, but the tools are given the signature alone.
    if (der.size() >= 4 && static_cast<unsigned char>(der[0]) == 0x30 &&
        static_cast<unsigned char>(der[1]) == 0x82) {
        // A sequence with a two-byte length: 30 82 05 DC means 1500 bytes of content, 1504 with
        // the four header bytes. The resize below only ever shortens der.
        const size_t length =
            (static_cast<unsigned char>(der[2]) << 8 | static_cast<unsigned char>(der[3])) + 4;
        if (length <= der.size())
            der.resize(length);
    }
    return true;
}

}  // namespace fixtures
