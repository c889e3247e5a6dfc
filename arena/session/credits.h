#pragma once
// Rules shared by the credits and the loot replies.
#include "app/http.h"
#include "app/json_read.h"

#include <string>

// The credit is worth another try: the call never reached the back end, or the back end asks for
// the arena connection first or for a pause.
bool creditShouldRetry(const Json& reply, const HttpResponse& response);

// The translated text of a failure word; an unknown word is shown as it is.
std::string creditFailureText(const std::string& word);
