// Holds the main window's answer to "is English chosen for the signer side?".
#include "common/SignerLanguage.h"

namespace {
std::function<bool()>& languageQuery()
{
    static std::function<bool()> query;
    return query;
}
}  // namespace

bool isEnglishSelected()
{
    const auto& query = languageQuery();
    return query ? query() : false;
}

void setEnglishSelectedQuery(std::function<bool()> query) { languageQuery() = std::move(query); }
