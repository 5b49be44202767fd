/*
 * Edits and reads connection profiles as tinyxml2 trees: text is parsed into a document, changed
 * or searched there, and printed back to a string. BuildMbnProfileXml runs the editing path,
 * reusing the cached tree or starting a new one, then going through the small child helpers and
 * applyCredentials before printing. The two readers return plain strings and leave the profile
 * alone. MaskPassword and RemovePassword share one walk over the tree that differs only in a flag.
 * No state is kept between calls; the caller holds the cached text.
 */
#include "libs/ovilan/mbn_profile.h"

#include <tinyxml2.h>

#include <cstring>

namespace ovilan {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr char kRoot[] = "MBNProfile";
constexpr char kMask[] = "********";

bool isEmpty(const XMLElement* e) { return e == nullptr || e->GetText() == nullptr || *e->GetText() == '\0'; }

// The element's text is set: whatever the element held (text in pieces,
// CDATA, markup) is replaced by one escaped text, so a value holding "]]>"
// cannot end a CDATA section and no old piece joins the new value.
XMLElement* setChild(XMLElement* parent, const char* name, const char* text) {
    // Only the first child of that name is looked at; later duplicates stay as they are.
    XMLElement* e = parent->FirstChildElement(name);
    if (e == nullptr)
        e = parent->InsertNewChildElement(name);
    e->DeleteChildren();
    e->SetText(text);
    return e;
}

// Keeps the declaration, comments and the profile root at the top level and
// drops anything else (text or a second element after the root), which
// would make the printed document not well-formed.
void keepOnlyRoot(XMLDocument& doc, XMLElement* root) {
    tinyxml2::XMLNode* node = doc.FirstChild();
    while (node != nullptr) {
        // The sibling is read first because DeleteChild frees the node and its links with it.
        tinyxml2::XMLNode* next = node->NextSibling();
        // The root is compared by pointer, so a second element of the same name is dropped too. A
        // declaration stays only as the very first node.
        const bool keep = node == root || node->ToComment() != nullptr ||
                          (node->ToDeclaration() != nullptr && node == doc.FirstChild());
        if (!keep)
            doc.DeleteChild(node);
        node = next;
    }
}

void setWhenEmpty(XMLElement* parent, const char* name, const char* text) {
    if (isEmpty(parent->FirstChildElement(name)))
        setChild(parent, name, text);
}

XMLElement* childOrNew(XMLElement* parent, const char* name) {
    XMLElement* e = parent->FirstChildElement(name);
    return e ? e : parent->InsertNewChildElement(name);
}

void applyCredentials(XMLElement* context, const ProfileFields& f) {
    if (f.userName == nullptr)
        return;
    // From here a user name was given. With "ann" and a null password, UserName becomes "ann" and
    // a Password element already there is kept.
    XMLElement* cred = context->FirstChildElement("UserLogonCred");
    if (*f.userName == '\0') {
        if (cred)
            context->DeleteChild(cred);  // no user: the old credentials must not stay in force
        return;
    }
    cred = childOrNew(context, "UserLogonCred");
    setChild(cred, "UserName", f.userName);
    if (f.password == nullptr)
        return;
    if (*f.password == '\0') {
        if (XMLElement* old = cred->FirstChildElement("Password"))
            cred->DeleteChild(old);
        return;
    }
    setChild(cred, "Password", f.password);
}

std::string print(XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the closing null, so a size of 120 gives 119 characters. The test for zero
    // keeps the subtraction from wrapping around.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

// Masks the text of every Password element below e, or removes the elements.
void hidePasswords(XMLElement* e, bool remove) {
    while (e != nullptr) {
        // Taken before the element may be deleted, since a freed element has no sibling to ask
        // for.
        XMLElement* next = e->NextSiblingElement();
        if (std::strcmp(e->Name(), "Password") != 0)
            hidePasswords(e->FirstChildElement(), remove);
        else if (remove)
            e->Parent()->DeleteChild(e);
        else if (e->GetText() != nullptr)
            e->SetText(kMask);
        e = next;
    }
}

std::string withoutPasswordText(const std::string& profile, bool remove) {
    XMLDocument doc;
    // Text that does not parse cannot be searched by element, so it passes unchanged only if the
    // word "Password" appears nowhere in it; otherwise a fixed phrase replaces the whole text.
    if (doc.Parse(profile.c_str(), profile.size()) != tinyxml2::XML_SUCCESS)
        return profile.find("Password") == std::string::npos ? profile : std::string("(profile not shown)");
    if (XMLElement* root = doc.RootElement())
        keepOnlyRoot(doc, root);
    hidePasswords(doc.FirstChildElement(), remove);
    return print(doc);
}

}  // namespace

std::string GetProfileXmlValue(const std::optional<std::string>& profile, const char* element) {
    if (!profile)
        return {};
    XMLDocument doc;
    if (doc.Parse(profile->c_str(), profile->size()) != tinyxml2::XML_SUCCESS)
        return {};
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (root == nullptr)
        return {};
    // Only direct children of the root are compared, and the first match ends the search even when
    // it has no text.
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        if (std::strcmp(e->Name(), element) == 0)
            return e->GetText() ? e->GetText() : "";
    return {};
}

std::optional<ProfileSettings> ReadProfileSettings(const std::string& profile) {
    XMLDocument doc;
    if (doc.Parse(profile.c_str(), profile.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (root == nullptr)
        return std::nullopt;
    // A null parent yields an empty string, so a profile without Context or UserLogonCred still
    // gives settings, with those fields empty.
    auto text = [](const XMLElement* parent, const char* name) {
        const XMLElement* e = parent ? parent->FirstChildElement(name) : nullptr;
        return std::string(e && e->GetText() ? e->GetText() : "");
    };
    const XMLElement* context = root->FirstChildElement("Context");
    const XMLElement* cred = context ? context->FirstChildElement("UserLogonCred") : nullptr;
    return ProfileSettings{text(root, "Name"), text(context, "AccessString"), text(cred, "UserName"),
                           text(cred, "Password")};
}

void BuildMbnProfileXml(std::optional<std::string>& cached, const ProfileFields& f) {
    XMLDocument doc;
    XMLElement* root = nullptr;
    if (cached && doc.Parse(cached->c_str(), cached->size()) == tinyxml2::XML_SUCCESS)
        root = doc.FirstChildElement(kRoot);
    if (root != nullptr)
        keepOnlyRoot(doc, root);
    // Reached with no root when nothing was cached, the text did not parse, or it has no
    // MBNProfile element. Clear drops whatever the parse left before the new tree is built.
    if (root == nullptr) {
        doc.Clear();
        doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
        root = doc.NewElement(kRoot);
        root->SetAttribute("xmlns", kProfileNamespace);
        doc.InsertEndChild(root);
    }
    // Missing elements are appended, so in a new profile the order of these calls is the order of
    // the elements. A cached Name of "Home" survives a given "Work".
    setWhenEmpty(root, "Name", f.profileName ? f.profileName : "");
    setWhenEmpty(root, "IsDefault", "true");
    if (f.subscriberId)
        setChild(root, "SubscriberID", f.subscriberId);
    setWhenEmpty(root, "AutoConnectOnInternet", "false");
    setChild(root, "ConnectionMode", "manual");
    XMLElement* context = childOrNew(root, "Context");
    if (f.apn)
        setChild(context, "AccessString", f.apn);
    applyCredentials(context, f);
    // The cached text is replaced only now, after the last field has been copied into the tree.
    cached = print(doc);
}

std::string MaskPassword(const std::string& profile) { return withoutPasswordText(profile, false); }

std::string RemovePassword(const std::string& profile) { return withoutPasswordText(profile, true); }

}  // namespace ovilan
