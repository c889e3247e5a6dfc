// Forms and their fields in a server document: typed values kept by identifier between frames,
// each form's fields collected while it is drawn and sent when one of its submit buttons is clicked.
#include "pages/web/web_document.h"
#include "pages/page_common.h"
#include "pages/web/web_page.h"
#include "ui/fonts.h"
#include "ui/password_field.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

namespace {

// Draws form fields and keeps what the player enters in maps keyed by ImGui identifier, so a value
// outlives the frame that drew it. While a form is drawn, its context lies on formStack; fields
// register there and a clicked submit button marks it. A marked form is then walked a second time
// without drawing, and the result goes to submitForm. Both walks must push the same scopes and
// build the same keys, or the second would start fresh values from the document instead of finding
// the typed ones.
constexpr ImU32 kInputBg = 0xff050812;
constexpr ImU32 kInputBorder = 0xff1a5e7a;

// Returning 0 lets ImGui insert the character, 1 drops it. "2*50" can be typed, while "1,5" ends
// up as "15"; text already in the field is not checked.
int numberFilter(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '*' || c == '/';
    return allowed ? 0 : 1;
}

// The fields edit the kept text itself, which grows as the player types: a value goes back as the
// document gave it or as the player left it, whatever its length. A field draws only what is in view.
void inputLine(const char* label, const std::string& hint, std::string& text, ImGuiInputTextFlags flags,
               bool digitsOnly) {
    if (digitsOnly) flags |= ImGuiInputTextFlags_CallbackCharFilter;
    ImGui::InputTextWithHint(label, hint.c_str(), &text, flags, digitsOnly ? numberFilter : nullptr);
}

} // namespace

void WebPage::drawForm(const Json& el, float width) {
    FormContext form;
    form.element = &el;
    // Every element is drawn in a scope of its position, so the form and its fields are known by
    // where they stand in the document.
    form.key = std::to_string(ImGui::GetID("##form"));
    // The stack holds a pointer to this local, so it must come off before the function returns. A
    // nested form lies on top while its children are drawn and so receives their fields.
    formStack.push_back(&form);
    ImGui::BeginGroup();
    drawChildren(jsonArray(el, "c"), width);
    ImGui::EndGroup();
    formStack.pop_back();
    if (!form.submit || pending) return;
    // Fields out of view were not drawn: the fields sent are those of the form's whole subtree.
    FormContext whole;
    // A fresh context is filled because form already holds the fields in view: walking into it
    // would register them twice, and a visible select with 3 options would list 6 values.
    whole.element = &el;
    whole.key = form.key;
    whole.submit = true;
    whole.submitName = std::move(form.submitName);
    whole.submitValue = std::move(form.submitValue);
    collectFields(jsonArray(el, "c"), whole);
    submitForm(whole);
}

// Reads "chk" from the document only when nothing is kept yet; after that the player's state
// counts until load empties the map. The reference stays valid while other entries are added,
// because std::map does not move its nodes.
bool& WebPage::keptCheck(uint32_t id, const Json& el) {
    auto it = checkValues.find(id);
    if (it == checkValues.end()) it = checkValues.emplace(id, webdoc::flag(el, "chk")).first;
    return it->second;
}

std::string& WebPage::keptText(uint32_t id, const Json& el) {
    auto it = textValues.find(id);
    if (it == textValues.end()) it = textValues.emplace(id, webdoc::text(el, "v")).first;
    return it->second;
}

// options must not be empty, or the clamp would get an upper bound of -1; both callers leave first
// in that case. What is kept is an index into options, not an option's value.
int32_t& WebPage::keptSelect(uint32_t id, const Json& options) {
    auto it = selectIndexes.find(id);
    if (it == selectIndexes.end()) {
        int start = 0;
        // The last option flagged "sel" wins: with flags on 1 and 3 the start is 3, and with none
        // it stays 0.
        for (size_t i = 0; i < options.size(); ++i)
            if (webdoc::flag(options[i], "sel")) start = int(i);
        it = selectIndexes.emplace(id, start).first;
    }
    // Applied on each call, so a kept index past the end is pulled back: 5 with 3 options becomes
    // 2.
    it->second = std::clamp(it->second, 0, int(options.size()) - 1);
    return it->second;
}

// The same walk as the drawing's, in the same identifier scopes, registering what drawInput and
// drawSelect register; a form inside the form keeps its own fields.
void WebPage::collectFields(const Json& list, FormContext& form) {
    if (!list.is_array()) return;
    for (size_t i = 0; i < list.size(); ++i) {
        ImGui::PushID(int(i));
        collectField(list[i], form);
        ImGui::PopID();
    }
}

void WebPage::collectField(const Json& el, FormContext& form) {
    // The limit is tested before depth is raised, so this return leaves the counter balanced. The
    // cases below must leave by break, not return, to reach the --depth at the end.
    if (!el.is_object() || depth > kWebDocumentMaxLevel - 2) return;
    ++depth;
    switch (webdoc::typeOf(el)) {
    case webdoc::Type::Box: {
        const Json& children = jsonArray(el, "c");
        if (children.empty()) break;
        if (!webdoc::flag(el, "row")) {
            collectFields(children, form);
            break;
        }
        for (size_t j = 0; j < children.size(); ++j) {
            ImGui::PushID(int(j));
            collectField(children[j], form);
            ImGui::PopID();
        }
        break;
    }
    case webdoc::Type::Link: {
        const Json& children = jsonArray(el, "c");
        if (!webdoc::allText(children)) collectFields(children, form);
        break;
    }
    case webdoc::Type::Table: {
        const Json& rows = jsonArray(el, "rows");
        const size_t columns = size_t(webdoc::tableColumns(rows));
        // The hash becomes the scope as it is; PushID would hash it once more, and the cells'
        // fields would get other identifiers than when drawn.
        ImGui::PushOverrideID(ImGui::GetID("##tbl")); // the scope the table gives its cells
        for (size_t r = 0; r < rows.size(); ++r) {
            const Json& row = rows[r];
            // A row that is no array is passed over but still uses up its index, so the rows after
            // it keep their scopes.
            if (!row.is_array()) continue;
            ImGui::PushID(int(r));
            for (size_t i = 0; i < row.size() && i < columns; ++i) {
                ImGui::PushID(int(i));
                collectFields(jsonArray(row[i], "c"), form);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::PopID();
        break;
    }
    case webdoc::Type::Input: {
        const std::string type = webdoc::text(el, "type");
        const std::string name = webdoc::text(el, "name");
        const ImGuiID id = ImGui::GetID(("##in-" + name).c_str());
        if (type == "checkbox") {
            keptCheck(id, el);
            // Registered whether ticked or not; submitForm reads the tick later. An unnamed box
            // keeps its state but is not sent.
            if (!name.empty()) form.checks.push_back({id, webdoc::text(el, "v"), name});
        } else if (type == "radio") {
            // One value is kept per group, under the form's key and the shared name. The first
            // button flagged "chk" fills an empty group; later flags change nothing.
            const std::string groupKey = form.key + "|" + name;
            if (!radioValues.count(groupKey) && webdoc::flag(el, "chk")) radioValues.emplace(groupKey, webdoc::text(el, "v"));
            // The name is listed once however many buttons share it, or submitForm would send the
            // same pair once per button.
            if (std::find(form.radios.begin(), form.radios.end(), name) == form.radios.end()) form.radios.push_back(name);
        } else {
            keptText(id, el);
            if (!name.empty()) form.texts.push_back({name, id, type == "password"});
        }
        break;
    }
    case webdoc::Type::Select: {
        const Json& options = jsonArray(el, "o");
        if (options.empty()) break;
        const ImGuiID id = ImGui::GetID("##sel");
        keptSelect(id, options);
        form.selects.push_back({webdoc::text(el, "name"), id});
        std::vector<std::string>& values = form.selectValues[id];
        for (const Json& option : options) values.push_back(webdoc::text(option, "v"));
        break;
    }
    default: break; // a form inside keeps its fields; other elements hold none
    }
    --depth;
}

void WebPage::drawInput(const Json& el, float width) {
    const float s = uiScale();
    const std::string type = webdoc::text(el, "type");
    const std::string name = webdoc::text(el, "name");
    // The innermost open form, or null outside a form, where fields still keep their values but
    // register nowhere.
    FormContext* form = formStack.empty() ? nullptr : formStack.back();
    const bool disabled = webdoc::flag(el, "dis");
    if (disabled) ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kInputBg);
    ImGui::PushStyleColor(ImGuiCol_Border, kInputBorder);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, s);
    const ImGuiID id = ImGui::GetID(("##in-" + name).c_str());

    if (type == "checkbox") {
        ImGui::Checkbox(("##" + name).c_str(), &keptCheck(id, el));
        if (form && !name.empty()) form->checks.push_back({id, webdoc::text(el, "v"), name});
    } else if (type == "radio") {
        const std::string groupKey = (form ? form->key : std::string()) + "|" + name;
        const std::string value = webdoc::text(el, "v");
        auto it = radioValues.find(groupKey);
        if (it == radioValues.end() && webdoc::flag(el, "chk")) it = radioValues.emplace(groupKey, value).first;
        const bool active = it != radioValues.end() && it->second == value;
        if (ImGui::RadioButton(("##" + name + value).c_str(), active)) radioValues[groupKey] = value;
        if (form && std::find(form->radios.begin(), form->radios.end(), name) == form->radios.end())
            form->radios.push_back(name);
    } else {
        std::string& text = keptText(id, el);
        if (type == "textarea") {
            ImGui::InputTextMultiline("##ta", &text, ImVec2(width, 80.0f * s));
        } else {
            const bool number = type == "number";
            // At scale 1 and a width of 300, a number field is 90 wide and other fields 220; a
            // width of 60 limits both to 60.
            ImGui::SetNextItemWidth(std::min(width, (number ? 90.0f : 220.0f) * s));
            const ImGuiInputTextFlags flags = type == "password" ? ImGuiInputTextFlags_Password : 0;
            inputLine("##in", webdoc::text(el, "ph"), text, flags, number);
            if (type == "password") notePasswordField(text);
        }
        if (form && !name.empty()) form->texts.push_back({name, id, type == "password"});
    }

    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    if (disabled) ImGui::EndDisabled();
}

void WebPage::drawSelect(const Json& el, float width) {
    const Json& options = jsonArray(el, "o");
    if (options.empty()) return;
    FormContext* form = formStack.empty() ? nullptr : formStack.back();
    const ImGuiID id = ImGui::GetID("##sel");
    int32_t& kept = keptSelect(id, options);
    // A copy, because a click in the loop writes through kept: the comparison must go on marking
    // the option chosen before the click, or a second one would light up in the same frame.
    const int chosen = kept;

    ImGui::SetNextItemWidth(std::min(220.0f * uiScale(), width));
    const std::string preview = webdoc::text(options[size_t(chosen)], "l");
    if (beginPageCombo("##combo", preview.c_str())) {
        for (size_t i = 0; i < options.size(); ++i) {
            ImGui::PushID(int(i));
            const std::string label = webdoc::text(options[i], "l");
            if (ImGui::Selectable((label + "##opt").c_str(), int(i) == chosen)) kept = int(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (form) {
        form->selects.push_back({webdoc::text(el, "name"), id});
        std::vector<std::string>& values = form->selectValues[id];
        for (const Json& option : options) values.push_back(webdoc::text(option, "v"));
    }
}

void WebPage::drawBtn(const Json& el) {
    const float s = uiScale();
    const std::string label = webdoc::text(el, "label");
    FormContext* form = formStack.empty() ? nullptr : formStack.back();
    const bool isSubmit = webdoc::flag(el, "sub") && form;
    const bool enabled = !webdoc::flag(el, "dis") && isSubmit && !pending;

    pushFont(uiFonts().bold);
    const ImVec2 size(20.0f * s + ImGui::CalcTextSize(label.c_str()).x, ImGui::GetFontSize() + 10.0f * s);
    popFont();
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = goldButton(label.c_str(), size);
    if (!enabled) ImGui::EndDisabled();
    // ImGui reports no hover on a disabled item unless asked to, and a button that is no submit is
    // always disabled here.
    if (!isSubmit && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "Diese Funktion läuft im Browser über JavaScript und folgt im nativen Client.");
    if (clicked && isSubmit) {
        // Only a mark: drawForm acts on it after all children are drawn, so fields placed behind
        // the button are sent as well.
        form->submit = true;
        form->submitName = webdoc::text(el, "name");
        form->submitValue = webdoc::text(el, "v");
    }
}
