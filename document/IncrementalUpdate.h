// Appending an incremental update to a PDF file, so that the file's own bytes stay its prefix
// and whatever they already prove (signatures over byte ranges) still holds.
//
// Contract:
// - Construct with the file's bytes exactly as they are. They are read once here (the last
//   cross-reference section and its trailer) and never changed; the caller writes the original
//   bytes followed by bytes() to get the updated file. The constructor throws
//   std::runtime_error when the file has no usable last section (no startxref, an offset that
//   points at neither a cross-reference table nor a cross-reference stream, no trailer): such a
//   file cannot be updated in place and needs a complete rewrite instead.
// - put() adds a new object or replaces an existing one, given by number, generation and its
//   serialized value: PDF text as it would stand between "obj" and "endobj" (for a stream, its
//   dictionary without /Length, plus the stream's bytes as stored, after its own filters).
//   Putting the same number twice keeps the last. Numbers of new objects come from
//   nextObjectNumber().
// - Encryption: when the document is encrypted, setEncryptor() gives the function that
//   encrypts one string or stream with the document's own key for an object (number and
//   generation). Every string in a value and every stream is then written encrypted; the
//   update never carries an /Encrypt of its own but points to the document's. A signature
//   dictionary marks plainContents: its /Contents string is written as given.
// - bytes() returns the update: the objects, a cross-reference section of the same kind as the
//   file's last one (a table, or a stream /Type /XRef), and a trailer with /Prev pointing to
//   the last section, /Size, and /Root, /Info, /ID and /Encrypt carried over from the last
//   trailer unless setTrailerEntry() replaced them. Offsets count from the start of the
//   original bytes; objectOffsets(), after bytes(), tells where each object starts in the
//   whole file (callers that must patch an object afterwards, such as a signature, use it).
// - No Qt, no PDF library: plain C++ over bytes.
#ifndef FOLVEX_INCREMENTALUPDATE_H
#define FOLVEX_INCREMENTALUPDATE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace folvex {

struct UpdateObject {
    unsigned number = 0;
    unsigned generation = 0;
    std::string value;        // PDF text of the value; for a stream its dictionary, without /Length
    bool isStream = false;
    std::string streamData;   // a stream's bytes as stored (its /Filter applied), not encrypted
    bool plainContents = false;  // leave the dictionary's /Contents string unencrypted
};

// Encrypts plain bytes (a string's or a stream's) for object (number, generation).
using ObjectEncryptor = std::function<std::string(unsigned number, unsigned generation, const std::string& plain)>;

class IncrementalUpdate {
public:
    IncrementalUpdate(const char* original, size_t length);

    void setEncryptor(ObjectEncryptor encryptor) { m_encrypt = std::move(encryptor); }
    void put(UpdateObject object);
    // Replaces or adds a trailer entry (key without the slash, value as PDF text).
    void setTrailerEntry(const std::string& key, const std::string& value);

    // The first object number used neither by the file nor by this update.
    unsigned nextObjectNumber() const;
    bool lastSectionIsStream() const { return m_xrefStream; }
    long long lastSectionOffset() const { return m_prev; }

    std::string bytes() const;
    // Where each object of the last bytes() starts, counted from the start of the whole file.
    const std::map<unsigned, long long>& objectOffsets() const { return m_offsets; }

private:
    std::string objectText(const UpdateObject& o) const;

    size_t m_length = 0;
    bool m_endsWithNewline = true;
    long long m_prev = 0;
    bool m_xrefStream = false;
    unsigned m_size = 0;
    std::vector<std::pair<std::string, std::string>> m_trailer;  // carried entries, in order
    std::map<unsigned, UpdateObject> m_objects;
    ObjectEncryptor m_encrypt;
    mutable std::map<unsigned, long long> m_offsets;
};

// Helpers shared with other writers of PDF text.
// The value of a top-level key of a dictionary's text ("<< ... >>"), as PDF text; empty when
// the key is missing.
std::string dictionaryValue(const std::string& dictionary, const std::string& key);
// The text with every string rewritten as a hex string encrypted by encrypt (skipping the
// value of a top-level /Contents when plainContents).
std::string encryptStrings(const std::string& text, const std::function<std::string(const std::string&)>& encrypt,
                           bool plainContents);

}  // namespace folvex

#endif
