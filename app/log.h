#pragma once
#include <string>

// One process-wide log: standard error, and client.log once openLog has run.
void openLog(const std::string& path);
void writeLogLine(const char* level, const std::string& text);
void logInfo(const std::string& text);
void logWarn(const std::string& text);
void logError(const std::string& text);

// Terminate handler: logs "Absturz: ..." with the active exception and aborts.
[[noreturn]] void onTerminate();
[[noreturn]] void crashHandler();

// GLFW error callback.
void onGlfwError(int code, const char* description);
void logGlfwError(int code, const char* description);

// Control characters shown as \xNN, so text from outside cannot break a log line.
std::string printableForLog(const std::string& text);

// Replaces secret values (passwords, tokens, session ids, signatures) in a URL query or a body
// (JSON or form) with "***", so that logged requests never carry them.
std::string redactSecrets(const std::string& text);
