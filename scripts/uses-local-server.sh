# shellcheck shell=bash
# Sourced by run.sh: whether the client, with the settings file beside it, talks to the local
# development server. Without the file, with a file the client cannot use, or with one that leaves
# the addresses out (a language chosen on the login screen writes such a file), the client keeps
# its built-in addresses, those of the local server; only an API or web base that names another
# host takes it elsewhere.
#   uses_local_server <client_settings.json>
# Returns 0 when the API or the web base the client will use is on the loopback address.
uses_local_server() {
  python3 - "$1" <<'PY'
import json, sys
from urllib.parse import urlsplit

bases = ["http://127.0.0.1:8780/api/", "http://127.0.0.1:8780/"]
try:
    with open(sys.argv[1], "rb") as f:
        doc = json.loads(f.read(4 * 1024 * 1024 + 1).decode("utf-8"))
except Exception:
    doc = None
# As the client reads them: in order, up to the first key that is not text.
if isinstance(doc, dict):
    for i, key in enumerate(("api_base", "web_base")):
        if key not in doc:
            continue
        if not isinstance(doc[key], str):
            break
        bases[i] = doc[key]

def local(url):
    try:
        host = urlsplit(url.strip()).hostname or ""
    except ValueError:
        return False
    return host == "localhost" or host == "::1" or host.startswith("127.")

sys.exit(0 if any(local(b) for b in bases) else 1)
PY
}
