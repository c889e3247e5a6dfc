// Arbitrary server texts through trServerText in every language (the first byte picks one).
// Aborts when a result outgrows what the cap on the input allows.
#include "ui/localization.h"
#include "ui/translate.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const languages[] = {"de", "en", "es", "tr", "fr", "ru"};
    if (size == 0) return 0;
    setLanguage(languages[data[0] % 6]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string out = trServerText(text);
    // A phrase's translation is at most a few times its German text.
    if (out.size() > 8 * kServerTextMaxBytes + 64) std::abort();
    (void)trPhrases(text.substr(0, kServerTextMaxBytes));
    return 0;
}
