#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One process-wide log: standard error, and client.log once openLog has run.
void openLog(const std::string& path);
void writeLogLine(const char* level, const std::string& text);
void logInfo(const std::string& text);
void logWarn(const std::string& text);
void logError(const std::string& text);

// Whether a routine that logs its own failures writes them. Quiet serves callers whose failures
// pass without a line (a player's small conveniences, a picture simply left out).
enum class FailureLog { Written, Quiet };

// Terminate handler: logs "Absturz: ..." with the active exception and aborts.
[[noreturn]] void onTerminate();
[[noreturn]] void crashHandler();

// A crash by signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes the count of a run of
// repeated lines still open and "Absturz: Signal <name>" to standard error and the log file,
// without the log's lock, and then ends the process by the signal's default action.
void installFatalSignalHandlers();

// GLFW error callback.
void onGlfwError(int code, const char* description);
void logGlfwError(int code, const char* description);

// Control characters shown as \xNN (C0 and DEL) or \uNNNN (C1, U+2028, U+2029), every other
// byte as given: text from outside cannot end a log line or carry a terminal's codes into it.
// writeLogLine applies it to every line; a text shown this way shows the same when shown again.
std::string printableForLog(const std::string& text);

// Longest text of one log line (before its control characters are spelled out); longer texts are
// cut at a character and the cut is marked.
constexpr size_t kLogLineMaxBytes = 8192;

// text as it goes into a log line: its bytes as given, cut after at most maxBytes bytes (never
// inside a character) with the marker " …[gekürzt, <n> Bytes]" (n the original length).
std::string boundedLogText(std::string_view text, size_t maxBytes = kLogLineMaxBytes);

// A value the player typed into a password field: from now on every log line of the run shows
// "***" in its place wherever it stands apart from other words (no letter or digit right before or
// after it, read through a percent or JSON escape standing there), whatever the server made of it
// (echoed in a link, a redirect, a reply, a JSON string inside a JSON string), as typed,
// percent- or form-encoded or JSON-escaped. Inside a longer word it stays, so a short password
// never blots out its letters in every line.
void hideTypedSecret(const std::string& value);
// text with every value given to hideTypedSecret replaced by "***" where it stands apart.
std::string withoutTypedSecrets(std::string text);

// Replaces secret values (passwords, tokens, session ids, signatures) in a URL query or a body
// (JSON or form) with "***", so that logged requests never carry them; so is the user and
// password part of a URL ("http://user:pass@host/" becomes "http://***@host/"), and every value
// typed into a password field (hideTypedSecret). One pass over the text per kind, whatever its length.
std::string redactSecrets(const std::string& text);
// The same, and the values of query pairs with one of names (compared after URL-decoding the key)
// too: a form's password fields are known by their type, whatever they are called.
std::string redactSecrets(const std::string& text, const std::vector<std::string>& names);

// While it lives, redactSecrets on this thread also hides the values of pairs with one of names.
// A request made on a worker thread wraps itself in one, so the transport's own lines about it
// (a failed transfer, a redirect) hide the same fields as its owner's lines do; a task posted
// inside a scope runs inside one with the same names (tasks::post). names must outlive the scope.
class SecretNamesScope {
public:
    explicit SecretNamesScope(const std::vector<std::string>& names);
    ~SecretNamesScope();
    SecretNamesScope(const SecretNamesScope&) = delete;
    SecretNamesScope& operator=(const SecretNamesScope&) = delete;

private:
    const std::vector<std::string>* previous;
};
// The names the innermost SecretNamesScope on this thread hides; empty outside every scope.
const std::vector<std::string>& secretNamesInForce();
// The first maxBytes of a server reply for a log line: redacted over the whole text first, since
// a cut through a secret value would leave its first half unrecognised.
std::string redactedExcerpt(const std::string& text, size_t maxBytes);
