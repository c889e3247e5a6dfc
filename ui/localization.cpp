#include "ui/localization.h"

namespace {
std::string g_language = "de";
}

void setLanguage(const std::string& code) { g_language = code; }
const std::string& currentLanguage() { return g_language; }
std::string tr(const char* key) { return key; }
