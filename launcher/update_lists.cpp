// The update lists' text: the manifest the patch server sends and the patch index kept on disk.
#include "launcher/update_lists.h"

#include "app/json_read.h"

#include <exception>

namespace {

// Reads the manifest and the patch index straight into their entries: a JSON document of thousands
// of small arrays cost more to build and take apart than all the second check's file look-ups.
// Documents of either shape are judged as a whole document would be: a member repeated in an
// object counts with its last value, and anything unreadable yields nothing.
class ListReader {
public:
    enum class Shape { Manifest, Index };

    explicit ListReader(Shape shape) : shape_(shape), entryDepth_(shape == Shape::Index ? 2 : 3) {}

    // False when the text is not JSON, nests too deep or is not an object.
    bool read(std::string_view text) {
        if (readPlain(text)) return true;
        files_.clear();
        index_.clear();
        filesIsArray_ = false;
        try {
            return Json::sax_parse(text.begin(), text.end(), this);
        } catch (const std::exception&) {
            return false;
        }
    }
    // Manifest: whether the top object's last "files" member is an array, and its entries.
    bool filesIsArray() const { return filesIsArray_; }
    std::vector<DataFile>& files() { return files_; }
    PatchIndex& index() { return index_; }

    bool null() { return scalar(Kind::Other); }
    bool boolean(bool) { return scalar(Kind::Other); }
    bool number_integer(Json::number_integer_t v) { return scalar(Kind::Number, v); }
    bool number_unsigned(Json::number_unsigned_t v) {
        return scalar(Kind::Number, v > uint64_t(INT64_MAX) ? -1 : int64_t(v));
    }
    bool number_float(Json::number_float_t d, const Json::string_t&) {
        return scalar(Kind::Number, !(d > -9.2e18 && d < 9.2e18) ? -1 : int64_t(d));
    }
    bool string(Json::string_t& v) { return scalar(Kind::Text, 0, &v); }
    bool binary(Json::binary_t&) { return scalar(Kind::Other); }
    bool start_object(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }
    bool key(Json::string_t& k) {
        if (depth_ == 1) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The lists as they are usually written: no spaces, texts of printable ASCII without escapes,
    // whole numbers, and in the manifest's top object only "files" and members of such plain values.
    // That form is read by hand at a fraction of the general reader's cost; at the first thing
    // outside it this gives up, and the text is read again the general way.
    struct Cursor {
        std::string_view text;
        size_t at = 0;

        bool take(char c) {
            if (at < text.size() && text[at] == c) {
                ++at;
                return true;
            }
            return false;
        }
        bool takeWord(std::string_view word) {
            if (text.substr(at, word.size()) != word) return false;
            at += word.size();
            return true;
        }
        bool plainText(std::string& out) {
            if (!take('"')) return false;
            const size_t from = at;
            for (; at < text.size() && text[at] != '"'; ++at) {
                const unsigned char c = static_cast<unsigned char>(text[at]);
                if (c < 0x20 || c >= 0x7f || c == '\\') return false;
            }
            if (at >= text.size()) return false;
            out.assign(text.data() + from, at - from);
            ++at;
            return true;
        }
        // At most 18 digits, so the value always fits; no sign, no leading zero.
        bool wholeNumber(int64_t& out) {
            const size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            const size_t digits = at - from;
            if (digits == 0 || digits > 18 || (digits > 1 && text[from] == '0')) return false;
            int64_t v = 0;
            for (size_t i = from; i < at; ++i) v = v * 10 + (text[i] - '0');
            out = v;
            return true;
        }
        bool plainScalar() {
            std::string ignored;
            int64_t number = 0;
            if (at < text.size() && text[at] == '"') return plainText(ignored);
            return takeWord("true") || takeWord("false") || takeWord("null") || wholeNumber(number);
        }
    };

    bool readPlain(std::string_view text) {
        Cursor c{text};
        if (!c.take('{')) return false;
        if (!c.take('}')) {
            std::string key;
            do {
                if (!c.plainText(key) || !c.take(':')) return false;
                if (shape_ == Shape::Index) {
                    PatchIndexEntry e;
                    if (!c.take('[') || !c.wholeNumber(e.size) || !c.take(',') || !c.wholeNumber(e.lastWrite) ||
                        !c.take(',') || !c.plainText(e.md5) || !c.take(']'))
                        return false;
                    index_.insert_or_assign(key, std::move(e));
                } else if (key == "files") {
                    if (!c.take('[')) return false;
                    files_.clear();
                    filesIsArray_ = true;
                    if (!c.take(']')) {
                        do {
                            DataFile e;
                            if (!c.take('[') || !c.plainText(e.path) || !c.take(',') || !c.wholeNumber(e.size) ||
                                !c.take(',') || !c.plainText(e.md5) || !c.take(']'))
                                return false;
                            files_.push_back(std::move(e));
                        } while (c.take(','));
                        if (!c.take(']')) return false;
                    }
                } else if (!c.plainScalar()) {
                    return false;
                }
            } while (c.take(','));
            if (!c.take('}')) return false;
        }
        return c.at == text.size();
    }

    enum class Kind { Other, Number, Text };
    struct Slot {
        Kind kind = Kind::Other;
        int64_t number = 0;
        std::string text;
    };

    bool inFiles() const { return shape_ == Shape::Manifest && depth_ == 1 && key_ == "files"; }

    // A member of the top object that is no entry drops what an earlier member of that name gave.
    void memberIsNoEntry() {
        if (shape_ == Shape::Index) {
            index_.erase(key_);
        } else if (inFiles()) {
            filesIsArray_ = false;
            files_.clear();
        }
    }

    bool scalar(Kind kind, int64_t number = 0, Json::string_t* text = nullptr) {
        if (depth_ == 0) return false; // the document must be an object
        if (inEntry_ && depth_ == entryDepth_) {
            if (position_ < 3) {
                Slot& s = slots_[position_];
                s.kind = kind;
                s.number = number;
                if (text) s.text = std::move(*text);
            }
            ++position_;
        } else if (depth_ == 1) {
            memberIsNoEntry();
        }
        return true;
    }

    bool open(bool isArray) {
        if (depth_ == 0 && isArray) return false;
        if (inEntry_ && depth_ == entryDepth_) {
            if (position_ < 3) slots_[position_].kind = Kind::Other;
            ++position_;
        } else if (depth_ == 1) {
            if (!isArray) {
                memberIsNoEntry();
            } else if (shape_ == Shape::Index) {
                beginEntry();
            } else if (inFiles()) {
                filesIsArray_ = true;
                inFilesArray_ = true;
                files_.clear();
            }
        } else if (depth_ == 2 && inFilesArray_ && isArray) {
            beginEntry();
        }
        return ++depth_ <= kJsonMaxDepth;
    }

    bool close() {
        if (inEntry_ && depth_ == entryDepth_) endEntry();
        if (depth_ == 2) inFilesArray_ = false;
        --depth_;
        return true;
    }

    void beginEntry() {
        inEntry_ = true;
        position_ = 0;
    }

    void endEntry() {
        inEntry_ = false;
        const bool shaped = position_ > 2 && slots_[1].kind == Kind::Number && slots_[2].kind == Kind::Text;
        if (shape_ == Shape::Index) {
            if (shaped && slots_[0].kind == Kind::Number)
                index_.insert_or_assign(key_, PatchIndexEntry{slots_[0].number, slots_[1].number, std::move(slots_[2].text)});
            else
                index_.erase(key_);
        } else if (shaped && slots_[0].kind == Kind::Text) {
            files_.push_back(DataFile{std::move(slots_[0].text), slots_[1].number, std::move(slots_[2].text)});
        }
    }

    const Shape shape_;
    const int entryDepth_;
    int depth_ = 0;
    std::string key_;
    bool inEntry_ = false;
    size_t position_ = 0;
    Slot slots_[3];
    bool filesIsArray_ = false;
    bool inFilesArray_ = false;
    std::vector<DataFile> files_;
    PatchIndex index_;
};

} // namespace

bool readManifestText(std::string_view text, std::vector<DataFile>& entries) {
    ListReader reader(ListReader::Shape::Manifest);
    if (!reader.read(text) || !reader.filesIsArray()) return false;
    entries = std::move(reader.files());
    return true;
}

PatchIndex readPatchIndexText(std::string_view text) {
    ListReader reader(ListReader::Shape::Index);
    if (!reader.read(text)) return {};
    return std::move(reader.index());
}
