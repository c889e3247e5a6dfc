#pragma once
#include <string>

void setLanguage(const std::string& code);
const std::string& currentLanguage();
std::string tr(const char* key);
