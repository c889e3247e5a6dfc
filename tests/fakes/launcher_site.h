#pragma once
// The launcher's side of the fake web back end: news per language, the program-file list with
// detached Ed25519 signatures, and the data manifest of a served folder. Key pairs are made at run
// time; nothing here holds a fixed key.
#include "tests/fakes/fake_web.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

struct KeyPair {
    std::string privatePem;
    std::string publicPem;
};
KeyPair makeEd25519KeyPair();
// Raw 64-byte signature of data; empty when the key cannot be read.
std::string signEd25519(const std::string& privatePem, const std::string& data);
std::string md5Hex(const std::string& data);

struct ProgramEntry {
    std::string name;      // as listed and as the download path below "client/"
    std::string content;   // served bytes
    std::string signature; // served as name + ".sig"; empty serves none (404)
};

// GET apiPrefix + "client/launcher.php?action=client" lists the programs; each is served under
// "client/" + name (and its ".sig").
void installProgramFiles(FakeWeb& web, const std::vector<ProgramEntry>& programs, const std::string& apiPrefix = "api/");

// GET apiPrefix + "client/launcher.php?action=manifest" lists every file below folder (path, size,
// md5), and the folder is served at the site root.
void installDataManifest(FakeWeb& web, const std::string& folder, const std::string& apiPrefix = "api/");
std::string manifestOf(const std::string& folder);

// GET apiPrefix + "client/launcher.php?action=news&lang=<code>" for the six languages.
void installNews(FakeWeb& web, const std::string& apiPrefix = "api/");

// The sample data tree the development server offers the launcher (pictures of the launcher
// window and a few data files); returns the relative paths written.
std::vector<std::string> writeLauncherDataTree(const std::string& folder);

} // namespace fakes
