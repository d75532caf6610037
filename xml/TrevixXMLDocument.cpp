/*
 * Builds an owning tree of tags from the parser's events. The constructor binds the four parser
 * callbacks. m_currentBranch names the list that new tags are appended to: a start tag moves it
 * into the new element's Children, and the matching end moves it back through ParentElement to
 * that element's own list. Processing instructions arrive with a "?" prefix, are stored without it
 * and never become a branch. Each load clears the previous tree first.
 */
#include "TrevixXMLDocument.h"

#include <QFile>

#include <cerrno>

TXMLTagBasic::TXMLTagBasic(TXMLElementList *parent)
    : ParentElementList(parent)
{
    if (parent)
        parent->Append(this);
}

TXMLTagComment::TXMLTagComment(TXMLElementList *parent, const QString &comment)
    : TXMLTagBasic(parent)
    , Comment(comment)
{
}

TXMLTagText::TXMLTagText(TXMLElementList *parent, const QString &text)
    : TXMLTagBasic(parent)
    , Text(text)
{
}

TXMLTagPI::TXMLTagPI(TXMLElementList *parent)
    : TXMLTagBasic(parent)
{
}

TXMLTagElement::TXMLTagElement(TXMLElementList *parent)
    : TXMLTagBasic(parent)
{
}

// ---------------------------------------------------------------------------

TXMLElementList::TXMLElementList(TXMLTagElement *parentElement)
    : ParentElement(parentElement)
{
}

void TXMLElementList::Clear()
{
    m_elements.clear();
}

TXMLTagBasic *TXMLElementList::Item(qsizetype index) const
{
    if (index < 0 || index >= Count())
        throw PlatformErrors::listIndex(index);
    return m_elements[size_t(index)].get();
}

void TXMLElementList::Remove(qsizetype index)
{
    if (index < 0 || index >= Count())
        throw PlatformErrors::listIndex(index);
    // Erasing destroys the tag and, for an element, its whole subtree.
    m_elements.erase(m_elements.begin() + index);
}

void TXMLElementList::Append(TXMLTagBasic *tag)
{
    m_elements.emplace_back(tag);
}

TXMLTagElement *TXMLElementList::FindElement(const QString &elementName) const
{
    for (const auto &tag : m_elements)
        if (auto *element = dynamic_cast<TXMLTagElement *>(tag.get()); element && element->Name == elementName)
            return element;
    return nullptr;
}

// ---------------------------------------------------------------------------

TTrevixXMLDocument::TTrevixXMLDocument()
    : m_trevixSAX([this](const QString &n, const TrevixSAX::TAttributes &a) { DoStartElement(n, a); },
                  [this](const QString &n) { DoEndElement(n); },
                  [this](const QString &t) { DoText(t); },
                  [this](const QString &c) { DoComment(c); })
{
}

void TTrevixXMLDocument::BeginLoad()
{
    Elements.Clear();
    m_currentBranch = &Elements;
}

void TTrevixXMLDocument::LoadFromStream(QIODevice &stream)
{
    BeginLoad();
    m_trevixSAX.ParseStream(stream);
}

void TTrevixXMLDocument::LoadFromBuffer(QByteArrayView data)
{
    BeginLoad();
    m_trevixSAX.ParseString(data);
}

void TTrevixXMLDocument::LoadFromString(const QString &data)
{
    LoadFromBuffer(data.toUtf8());
}

void TTrevixXMLDocument::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    // errno is cleared so that no stale value is reported; ENOENT is reported when open fails
    // without setting errno.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformErrors::fileOpen(fileName, errno ? errno : ENOENT);
    LoadFromStream(file);
}

TXMLTagElement *TTrevixXMLDocument::RootElement() const
{
    for (qsizetype i = 0; i < Elements.Count(); ++i)
        if (auto *element = dynamic_cast<TXMLTagElement *>(Elements.Item(i)))
            return element;
    return nullptr;
}

QString TTrevixXMLDocument::Encoding() const
{
    for (qsizetype i = 0; i < Elements.Count(); ++i)
        if (auto *pi = dynamic_cast<TXMLTagPI *>(Elements.Item(i)))
            return pi->Attributes.Values(QStringLiteral("encoding"));
    return QString();
}

void TTrevixXMLDocument::DoStartElement(const QString &name, const TrevixSAX::TAttributes &attributes)
{
    if (name.startsWith(u'?')) {
        auto *pi = new TXMLTagPI(m_currentBranch);
        pi->Name = name.mid(1);
        pi->Attributes.AddStrings(attributes);
        return;
    }
    auto *element = new TXMLTagElement(m_currentBranch);
    element->Name = name;
    // The element takes its own copy, since the parser clears and refills one list for every tag.
    element->Attributes = attributes;
    m_currentBranch = &element->Children;
}

void TTrevixXMLDocument::DoEndElement(const QString &name)
{
    if (name.startsWith(u'?'))
        return;
    // At the top level ParentElement is null and the branch stays put; a self-closing tag arrives
    // as a start then an end, so the branch returns at once.
    if (TXMLTagElement *parent = m_currentBranch->ParentElement)
        m_currentBranch = parent->ParentElementList;
}

void TTrevixXMLDocument::DoText(const QString &text)
{
    new TXMLTagText(m_currentBranch, text);
}

void TTrevixXMLDocument::DoComment(const QString &comment)
{
    if (!IgnoreComments)
        new TXMLTagComment(m_currentBranch, comment);
}
