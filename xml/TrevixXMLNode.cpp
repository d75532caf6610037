/*
 * Implements the node tree behind IXMLNode. TTrevixXMLNodeList keeps an ordered QList of shared
 * node references and finds entries by position, by identity or by a linear scan of names.
 * TTrevixXMLNode holds a name, a text value, a kind and a weak parent link, and, for elements
 * only, one list of attribute nodes and one of child nodes. Trees are built either by CopyTag,
 * which deep-copies the tags of a parsed TTrevixXMLDocument, or by AddChild and WriteAttribute on
 * nodes that a shared_ptr owns. Text output is left to IXMLNodeToXML, and most other members raise
 * through the two helpers below.
 */
#include "TrevixXMLNode.h"

#include "xml/XML_Utils.h"

namespace {

// [[noreturn]] lets the stubs below that return a value end without a return statement.
[[noreturn]] void nodeNotImplemented()
{
    throw Exception(QStringLiteral("TTrevixXMLNode method is not implemented"));
}

[[noreturn]] void listNotImplemented()
{
    throw Exception(QStringLiteral("TTrevixXMLNodeList method is not implemented"));
}

} // namespace

// ---------------------------------------------------------------------------

IXMLNodePtr TTrevixXMLNodeList::Nodes(int) const { listNotImplemented(); }
IXMLNodePtr TTrevixXMLNodeList::Nodes(const QString &) const { listNotImplemented(); }
int TTrevixXMLNodeList::UpdateCount() const { listNotImplemented(); }
void TTrevixXMLNodeList::BeginUpdate() { listNotImplemented(); }
void TTrevixXMLNodeList::EndUpdate() { listNotImplemented(); }
int TTrevixXMLNodeList::Delete(const QString &, const QString &) { listNotImplemented(); }
IXMLNodePtr TTrevixXMLNodeList::FindNode(const QString &, const QString &) const { listNotImplemented(); }
IXMLNodePtr TTrevixXMLNodeList::FindNode(TNodeType) const { listNotImplemented(); }
IXMLNodePtr TTrevixXMLNodeList::FindSibling(const IXMLNodePtr &, int) const { listNotImplemented(); }
int TTrevixXMLNodeList::IndexOf(const QString &, const QString &) const { listNotImplemented(); }

// Count() - 1 is the slot just filled: a list of 3 entries returns 3. No parent link is set on the
// node.
int TTrevixXMLNodeList::Add(const IXMLNodePtr &node)
{
    m_nodeList.append(node);
    return Count() - 1;
}

// The error is raised before anything is removed, so a bad index leaves the list unchanged. On
// success the caller gets back the index it passed.
int TTrevixXMLNodeList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw PlatformErrors::listIndex(index);
    m_nodeList.removeAt(index);
    return index;
}

// Only the first entry with this name is removed. Later duplicates stay, and -1 means the list was
// left as it was.
int TTrevixXMLNodeList::Delete(const QString &name)
{
    const int index = IndexOf(name);
    if (index >= 0)
        m_nodeList.removeAt(index);
    return index;
}

IXMLNodePtr TTrevixXMLNodeList::FindNode(const QString &nodeName) const
{
    const int index = IndexOf(nodeName);
    return index < 0 ? IXMLNodePtr() : m_nodeList[index];
}

// First() and Last() go through this check, so on an empty list both raise the list index error
// (Last asks for index -1).
IXMLNodePtr TTrevixXMLNodeList::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw PlatformErrors::listIndex(index);
    return m_nodeList[index];
}

// QList::indexOf compares shared_ptr values, which compares the pointers held. A different node
// with the same name and value is therefore not found.
int TTrevixXMLNodeList::IndexOf(const IXMLNodePtr &node) const
{
    return int(m_nodeList.indexOf(node));
}

// The scan runs from the front, so with duplicate names the lowest index wins; the comparison is
// exact and case-sensitive.
int TTrevixXMLNodeList::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_nodeList[i]->NodeName() == name)
            return i;
    return -1;
}

void TTrevixXMLNodeList::Insert(int index, const IXMLNodePtr &node)
{
    // Unlike Get, the index may equal Count(): inserting at Count() appends.
    if (index < 0 || index > Count())
        throw PlatformErrors::listIndex(index);
    m_nodeList.insert(index, node);
}

int TTrevixXMLNodeList::Remove(const IXMLNodePtr &node)
{
    const int index = IndexOf(node);
    if (index >= 0)
        m_nodeList.removeAt(index);
    return index;
}

// Both nodes must already be in this list. The two entries trade places and nothing leaves the
// list: on [A, B, C], ReplaceNode(A, C) gives [C, B, A] and returns A. A missing node raises
// listIndex(-1) before anything changes.
IXMLNodePtr TTrevixXMLNodeList::ReplaceNode(const IXMLNodePtr &oldNode, const IXMLNodePtr &newNode)
{
    const int oldIndex = IndexOf(oldNode);
    if (oldIndex < 0)
        throw PlatformErrors::listIndex(oldIndex);
    const int newIndex = IndexOf(newNode);
    if (newIndex < 0)
        throw PlatformErrors::listIndex(newIndex);
    m_nodeList.swapItemsAt(oldIndex, newIndex);
    return oldNode;
}

// ---------------------------------------------------------------------------

TTrevixXMLNode::TTrevixXMLNode(TNodeType type, const QString &name, const QString &value)
    : m_name(name)
    , m_value(value)
    , m_nodeType(type)
{
    // Only elements get lists. The other kinds keep both lists null, which RequireLists,
    // HasAttribute, HasChildNodes and the writer's element path rely on.
    if (type == ntElement) {
        m_childNodes = std::make_shared<TTrevixXMLNodeList>();
        m_attributeNodes = std::make_shared<TTrevixXMLNodeList>();
    }
}

IXMLNodePtr TTrevixXMLNode::Create(const TXMLTagBasic *nodeTag)
{
    // The result has no parent link, so the copy is a root.
    return CopyTag(nodeTag);
}

std::shared_ptr<TTrevixXMLNode> TTrevixXMLNode::CopyTag(const TXMLTagBasic *tag)
{
    // dynamic_cast of a null pointer gives null, so a null tag fails every test and ends as
    // ntReserved.
    if (auto *element = dynamic_cast<const TXMLTagElement *>(tag)) {
        auto node = std::make_shared<TTrevixXMLNode>(ntElement, element->Name, QString());
        // Attributes are copied in their index order as name/value pairs. The attribute nodes get
        // no parent link.
        for (qsizetype i = 0; i < element->Attributes.Count(); ++i)
            node->m_attributeNodes->Add(std::make_shared<TTrevixXMLNode>(
                ntAttribute, element->Attributes.Names(i), element->Attributes.ValueFromIndex(i)));
        // Recursion depth is bounded by the parser's nesting limit.
        for (qsizetype i = 0; i < element->Children.Count(); ++i) {
            // The child is fully built, parent link included, before it is added; the weak link
            // keeps the child from holding the new element alive.
            std::shared_ptr<TTrevixXMLNode> child = CopyTag(element->Children.Item(i));
            child->m_parentNode = node;
            node->m_childNodes->Add(child);
        }
        return node;
    }
    // Comment and text nodes keep their content as the value and have an empty name.
    if (auto *comment = dynamic_cast<const TXMLTagComment *>(tag))
        return std::make_shared<TTrevixXMLNode>(ntComment, QString(), comment->Comment);
    if (auto *text = dynamic_cast<const TXMLTagText *>(tag))
        return std::make_shared<TTrevixXMLNode>(ntText, QString(), text->Text);
    // A processing instruction keeps only its kind; its target and data are not copied.
    if (dynamic_cast<const TXMLTagPI *>(tag))
        return std::make_shared<TTrevixXMLNode>(ntProcessingInstr, QString(), QString());
    return std::make_shared<TTrevixXMLNode>(ntReserved, QString(), QString());
}

// Only the attribute list is tested, because the constructor creates both lists together or
// neither.
void TTrevixXMLNode::RequireLists(const char *operation) const
{
    if (!m_attributeNodes)
        throw Exception(QStringLiteral("TTrevixXMLNode.%1: the node is not an element").arg(QLatin1StringView(operation)));
}

QString TTrevixXMLNode::ReadAttribute(const QString &attrName) const
{
    RequireLists("ReadAttribute");
    const int index = m_attributeNodes->IndexOf(attrName);
    // At skips both the bounds check and the reference copy; the index came from IndexOf, so it is
    // valid.
    return index < 0 ? QString() : m_attributeNodes->At(index)->NodeValue();
}

void TTrevixXMLNode::WriteAttribute(const QString &attrName, const QString &value)
{
    RequireLists("WriteAttribute");
    // With duplicate names only the first is rewritten. A name not yet present is appended at the
    // end, after the existing attributes.
    if (const IXMLNodePtr attribute = m_attributeNodes->FindNode(attrName))
        attribute->SetNodeValue(value);
    else
        m_attributeNodes->Add(std::make_shared<TTrevixXMLNode>(ntAttribute, attrName, value));
}

void TTrevixXMLNode::WriteAttribute(const QString &attrName, qint64 value)
{
    // QString::number writes decimal: -5 is stored as "-5".
    WriteAttribute(attrName, QString::number(value));
}

bool TTrevixXMLNode::HasAttribute(const QString &name) const
{
    // Unlike ReadAttribute, a non-element answers false instead of raising.
    return m_attributeNodes && m_attributeNodes->IndexOf(name) >= 0;
}

QString TTrevixXMLNode::XML() const
{
    // shared_from_this needs the node to be owned by a shared_ptr. In a const method it yields a
    // pointer to const, which is cast back because IXMLNodeToXML takes a non-const IXMLNodePtr.
    return IXMLNodeToXML(std::const_pointer_cast<TTrevixXMLNode>(shared_from_this()), enUTF8, 0);
}

IXMLNodePtr TTrevixXMLNode::AddChild(const QString &tagName, int index)
{
    RequireLists("AddChild");
    auto child = std::make_shared<TTrevixXMLNode>(ntElement, tagName, QString());
    // The parent link is set before insertion. If Insert raises for a bad index, the new child is
    // released and the tree is unchanged.
    child->m_parentNode = shared_from_this();
    // Only -1 appends; any other value goes to Insert, so -2 or an index past Count() raises the
    // list index error.
    if (index == -1)
        m_childNodes->Add(child);
    else
        m_childNodes->Insert(index, child);
    return child;
}

IXMLNodePtr TTrevixXMLNode::AddChild(const QString &, const QString &, bool, int)
{
    throw Exception(QStringLiteral("TTrevixXMLNode.AddChild method is not implemented"));
}

IXMLNodePtr TTrevixXMLNode::CloneNode(bool)
{
    throw Exception(QStringLiteral("TTrevixXMLNode.CloneNode method is not implemented"));
}

QString TTrevixXMLNode::ChildValues(int) const { nodeNotImplemented(); }
QString TTrevixXMLNode::ChildValues(const QString &) const { nodeNotImplemented(); }
bool TTrevixXMLNode::IsTextElement() const { nodeNotImplemented(); }
QString TTrevixXMLNode::LocalName() const { nodeNotImplemented(); }
QString TTrevixXMLNode::NamespaceURI() const { nodeNotImplemented(); }
QString TTrevixXMLNode::Prefix() const { nodeNotImplemented(); }
bool TTrevixXMLNode::ReadOnly() const { nodeNotImplemented(); }
void TTrevixXMLNode::SetChildValues(int, const QString &) { nodeNotImplemented(); }
void TTrevixXMLNode::SetChildValues(const QString &, const QString &) { nodeNotImplemented(); }
void TTrevixXMLNode::SetReadOnly(bool) { nodeNotImplemented(); }
void TTrevixXMLNode::DeclareNamespace(const QString &, const QString &) { nodeNotImplemented(); }
QString TTrevixXMLNode::FindNamespaceURI(const QString &) const { nodeNotImplemented(); }
IXMLNodePtr TTrevixXMLNode::FindNamespaceDecl(const QString &) const { nodeNotImplemented(); }
QString TTrevixXMLNode::GetAttributeNS(const QString &, const QString &) const { nodeNotImplemented(); }
bool TTrevixXMLNode::HasAttribute(const QString &, const QString &) const { nodeNotImplemented(); }
IXMLNodePtr TTrevixXMLNode::NextSibling() const { nodeNotImplemented(); }
void TTrevixXMLNode::Normalize() { nodeNotImplemented(); }
IXMLNodePtr TTrevixXMLNode::PreviousSibling() const { nodeNotImplemented(); }
void TTrevixXMLNode::Resync() { nodeNotImplemented(); }
void TTrevixXMLNode::SetAttributeNS(const QString &, const QString &, const QString &) { nodeNotImplemented(); }
void TTrevixXMLNode::TransformNode(const IXMLNodePtr &, QString &) { nodeNotImplemented(); }
void TTrevixXMLNode::TransformNode(const IXMLNodePtr &, const IXMLNodePtr &) { nodeNotImplemented(); }

// ---------------------------------------------------------------------------

IXMLNodePtr CreateXMLElementNode(const QString &tagName)
{
    return std::make_shared<TTrevixXMLNode>(ntElement, tagName, QString());
}

IXMLNodePtr LoadXMLNodeFromString(const QString &data)
{
    TTrevixXMLDocument document;
    document.LoadFromString(data);
    // The copy must be made before the local document is destroyed at return; being a deep copy,
    // it outlives it.
    return TTrevixXMLNode::Create(document.RootElement());
}

IXMLNodePtr LoadXMLNodeFromFile(const QString &fileName)
{
    TTrevixXMLDocument document;
    document.LoadFromFile(fileName);
    // As with the string loader, the local document is released once the copy is taken.
    return TTrevixXMLNode::Create(document.RootElement());
}
