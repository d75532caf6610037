#pragma once
// The document tree built from the parser's events: a list of tags at the top
// level, elements owning their attribute list and children. Read only: the
// system writes XML through the node writer (XML_Utils.h).

#include "xml/TrevixSAX.h"

#include <memory>
#include <vector>

class TXMLElementList;
class TXMLTagElement;

// Base of all tags. A tag created with a parent list is appended to it and owned
// by it; a tag without one is free-standing.
class TXMLTagBasic {
public:
    explicit TXMLTagBasic(TXMLElementList *parent);
    virtual ~TXMLTagBasic() = default;
    TXMLTagBasic(const TXMLTagBasic &) = delete;
    TXMLTagBasic &operator=(const TXMLTagBasic &) = delete;

    TXMLElementList *ParentElementList = nullptr;
};

class TXMLTagComment : public TXMLTagBasic {
public:
    TXMLTagComment(TXMLElementList *parent, const QString &comment);
    QString Comment;
};

class TXMLTagText : public TXMLTagBasic {
public:
    TXMLTagText(TXMLElementList *parent, const QString &text);
    QString Text;
};

// A processing instruction; Name without the leading "?".
class TXMLTagPI : public TXMLTagBasic {
public:
    explicit TXMLTagPI(TXMLElementList *parent);
    QString Name;
    TrevixSAX::TAttributes Attributes;
};

// An ordered, owning list of tags.
class TXMLElementList {
public:
    explicit TXMLElementList(TXMLTagElement *parentElement = nullptr);
    TXMLElementList(const TXMLElementList &) = delete;
    TXMLElementList &operator=(const TXMLElementList &) = delete;

    void Clear();
    qsizetype Count() const { return qsizetype(m_elements.size()); }
    // Raises the list index error outside 0..Count-1.
    TXMLTagBasic *Item(qsizetype index) const;
    void Remove(qsizetype index);
    // Takes ownership.
    void Append(TXMLTagBasic *tag);
    // First element (other tag kinds skipped) whose Name equals elementName exactly.
    TXMLTagElement *FindElement(const QString &elementName) const;

    // The element whose children this list holds; null at a document's top level.
    TXMLTagElement *ParentElement = nullptr;

private:
    std::vector<std::unique_ptr<TXMLTagBasic>> m_elements;
};

class TXMLTagElement : public TXMLTagBasic {
public:
    explicit TXMLTagElement(TXMLElementList *parent);
    QString Name;
    TrevixSAX::TAttributes Attributes;
    TXMLElementList Children{this};
};

class TTrevixXMLDocument {
public:
    TTrevixXMLDocument();
    TTrevixXMLDocument(const TTrevixXMLDocument &) = delete;
    TTrevixXMLDocument &operator=(const TTrevixXMLDocument &) = delete;

    void LoadFromStream(QIODevice &stream);
    // Bytes.
    void LoadFromBuffer(QByteArrayView data);
    // Text: encoded as UTF-8, then parsed.
    void LoadFromString(const QString &data);
    // A missing or unreadable file raises the file-open error before the tree
    // is touched.
    void LoadFromFile(const QString &fileName);

    // The first top-level element, or null.
    TXMLTagElement *RootElement() const;
    // "encoding" (any letter case) of the first top-level processing instruction.
    QString Encoding() const;

    TXMLElementList Elements;
    bool IgnoreComments = false;

private:
    void DoStartElement(const QString &name, const TrevixSAX::TAttributes &attributes);
    void DoEndElement(const QString &name);
    void DoText(const QString &text);
    void DoComment(const QString &comment);
    void BeginLoad();

    TTrevixSAX m_trevixSAX;
    TXMLElementList *m_currentBranch = &Elements;
};
