#pragma once
// The node interface through which every subsystem reads and writes XML:
// IXMLNode (one node) and IXMLNodeList (an ordered list of nodes), implemented by
// TTrevixXMLNode and TTrevixXMLNodeList.
//
// Usage in short:
//   IXMLNodePtr root = LoadXMLNodeFromFile(u"client_loader_settings.xml"_s);
//   QString title = root->ReadAttribute(u"title"_s);        // "" when absent
//   IXMLNodePtr entries = root->ChildNodes()->FindNode(u"entries"_s); // null when absent
//   for (int i = 0; i < entries->ChildNodes()->Count(); ++i)
//       entries->ChildNodes()->Get(i)->ReadAttribute(u"name"_s);
//   IXMLNodePtr e = entries->AddChild(u"entry"_s);   // appended, parent link set
//   e->WriteAttribute(u"size"_s, qint64(12));       // stored as the text "12"
//   SaveXMLNodeToFile(path, root, true);            // XML_Utils.h
//
// Rules:
// - Nodes are reference-counted (std::shared_ptr, atomic counts): a node lives
//   while a reference exists; a list owns a reference to each entry, so the root
//   keeps a whole tree alive. The parent link is a weak back reference:
//   ParentNode() is null once the parent is gone.
// - Values are text. An absent attribute reads as empty text; HasAttribute is
//   the only presence test. Names are case-sensitive; the first match wins; all
//   look-ups by name are linear scans.
// - An element's text content is not its own value: it lives in ntText children.
// - Only element nodes have lists: AttributeNodes() and ChildNodes() are null on
//   other kinds; ReadAttribute/WriteAttribute/AddChild on them raise Exception
//   naming the operation.
// - Operations outside what the system needs raise Exception with
//   "TTrevixXMLNode method is not implemented" (node) or "TTrevixXMLNodeList
//   method is not implemented" (list) and change nothing.
// - A tree has no lock: one thread at a time.

#include "xml/TrevixXMLDocument.h"

#include <QList>
#include <QString>

#include <memory>

enum TNodeType {
    ntReserved,
    ntElement,
    ntAttribute,
    ntText,
    ntCData,
    ntEntityRef,
    ntEntity,
    ntProcessingInstr,
    ntComment,
    ntDocument,
    ntDocType,
    ntDocFragment,
    ntNotation
};

class IXMLNode;
class IXMLNodeList;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IXMLNodeListPtr = std::shared_ptr<IXMLNodeList>;

class IXMLNode {
public:
    virtual ~IXMLNode() = default;

    // Value of the first attribute with exactly this name; empty text when absent.
    virtual QString ReadAttribute(const QString &attrName) const = 0;
    // Same as ReadAttribute (the indexed attribute access).
    QString GetAttribute(const QString &attrName) const { return ReadAttribute(attrName); }
    // The attributes as ntAttribute nodes in document order; null on non-elements.
    virtual IXMLNodeListPtr AttributeNodes() const = 0;
    // The children in document order; null on non-elements.
    virtual IXMLNodeListPtr ChildNodes() const = 0;
    // Raise: child values by index or name.
    virtual QString ChildValues(int index) const = 0;
    virtual QString ChildValues(const QString &name) const = 0;
    // True when the child list exists and is not empty.
    virtual bool HasChildNodes() const = 0;
    virtual bool IsTextElement() const = 0; // raises
    virtual QString LocalName() const = 0; // raises
    virtual QString NamespaceURI() const = 0; // raises
    // Element or attribute name; empty for other kinds. A reference: the
    // writers and look-ups read names and values without copying them.
    virtual const QString &NodeName() const = 0;
    virtual TNodeType NodeType() const = 0;
    // Attribute value, text of a text node, content of a comment; empty for
    // elements unless set.
    virtual const QString &NodeValue() const = 0;
    // Null for roots, attribute nodes, nodes put into a list with Add/Insert, and
    // once the parent has been released.
    virtual IXMLNodePtr ParentNode() const = 0;
    virtual QString Prefix() const = 0; // raises
    virtual bool ReadOnly() const = 0; // raises
    // Same as NodeValue.
    virtual QString Text() const = 0;
    // This node as XML text (enUTF8, level 0, indent 2, CR LF).
    virtual QString XML() const = 0;

    // Rewrites the first attribute with exactly this name in place, or appends a
    // new one.
    virtual void WriteAttribute(const QString &attrName, const QString &value) = 0;
    // Integers are stored in decimal.
    virtual void WriteAttribute(const QString &attrName, qint64 value) = 0;
    void SetAttribute(const QString &attrName, const QString &value) { WriteAttribute(attrName, value); }
    void SetAttribute(const QString &attrName, qint64 value) { WriteAttribute(attrName, value); }
    // Raise: writing child values.
    virtual void SetChildValues(int index, const QString &value) = 0;
    virtual void SetChildValues(const QString &name, const QString &value) = 0;
    virtual void SetNodeValue(const QString &value) = 0;
    virtual void SetNodeValue(qint64 value) = 0;
    virtual void SetReadOnly(bool value) = 0; // raises
    virtual void SetText(const QString &value) = 0;

    // New element with empty lists and the parent link set to this node; index -1
    // appends, any other index inserts there. Returns the new node.
    virtual IXMLNodePtr AddChild(const QString &tagName, int index = -1) = 0;
    // Raises "TTrevixXMLNode.AddChild method is not implemented".
    virtual IXMLNodePtr AddChild(const QString &tagName, const QString &namespaceURI, bool genPrefix,
                                 int index = -1) = 0;
    // Raises "TTrevixXMLNode.CloneNode method is not implemented".
    virtual IXMLNodePtr CloneNode(bool deep) = 0;
    virtual void DeclareNamespace(const QString &prefix, const QString &uri) = 0; // raises
    virtual QString FindNamespaceURI(const QString &tagOrPrefix) const = 0; // raises
    virtual IXMLNodePtr FindNamespaceDecl(const QString &namespaceURI) const = 0; // raises
    virtual QString GetAttributeNS(const QString &attrName, const QString &namespaceURI) const = 0; // raises
    // True when the attribute list exists and holds this exact name.
    virtual bool HasAttribute(const QString &name) const = 0;
    virtual bool HasAttribute(const QString &name, const QString &namespaceURI) const = 0; // raises
    virtual IXMLNodePtr NextSibling() const = 0; // raises
    virtual void Normalize() = 0; // raises
    virtual IXMLNodePtr PreviousSibling() const = 0; // raises
    virtual void Resync() = 0; // raises
    virtual void SetAttributeNS(const QString &attrName, const QString &namespaceURI, const QString &value) = 0; // raises
    virtual void TransformNode(const IXMLNodePtr &stylesheet, QString &output) = 0; // raises
    virtual void TransformNode(const IXMLNodePtr &stylesheet, const IXMLNodePtr &output) = 0; // raises
};

class IXMLNodeList {
public:
    virtual ~IXMLNodeList() = default;

    virtual int Count() const = 0;
    // Raise: the list's default indexed access by index or name.
    virtual IXMLNodePtr Nodes(int index) const = 0;
    virtual IXMLNodePtr Nodes(const QString &name) const = 0;
    virtual int UpdateCount() const = 0; // raises
    // Appends (no parent link is set); returns the new index.
    virtual int Add(const IXMLNodePtr &node) = 0;
    virtual void BeginUpdate() = 0; // raises
    virtual void Clear() = 0;
    // Removes the entry at index; returns index.
    virtual int Delete(int index) = 0;
    // Removes the first entry with exactly this node name; its index, or -1.
    virtual int Delete(const QString &name) = 0;
    virtual int Delete(const QString &name, const QString &namespaceURI) = 0; // raises
    virtual void EndUpdate() = 0; // raises
    virtual IXMLNodePtr First() const = 0;
    // First entry with exactly this node name, or null.
    virtual IXMLNodePtr FindNode(const QString &nodeName) const = 0;
    virtual IXMLNodePtr FindNode(const QString &nodeName, const QString &namespaceURI) const = 0; // raises
    virtual IXMLNodePtr FindNode(TNodeType childNodeType) const = 0; // raises
    virtual IXMLNodePtr FindSibling(const IXMLNodePtr &node, int delta) const = 0; // raises
    // The entry at index; outside 0..Count-1 raises the list index error (also
    // for First/Last on an empty list).
    virtual IXMLNodePtr Get(int index) const = 0;
    // Position of that very node, or -1.
    virtual int IndexOf(const IXMLNodePtr &node) const = 0;
    // Position of the first entry with exactly this node name, or -1.
    virtual int IndexOf(const QString &name) const = 0;
    virtual int IndexOf(const QString &name, const QString &namespaceURI) const = 0; // raises
    // index in 0..Count.
    virtual void Insert(int index, const IXMLNodePtr &node) = 0;
    virtual IXMLNodePtr Last() const = 0;
    // Removes that very node; its former index, or -1.
    virtual int Remove(const IXMLNodePtr &node) = 0;
    // Swaps the positions of two entries of this list; returns oldNode.
    virtual IXMLNodePtr ReplaceNode(const IXMLNodePtr &oldNode, const IXMLNodePtr &newNode) = 0;
};

class TTrevixXMLNodeList final : public IXMLNodeList {
public:
    TTrevixXMLNodeList() = default;

    int Count() const override { return int(m_nodeList.size()); }
    IXMLNodePtr Nodes(int index) const override;
    IXMLNodePtr Nodes(const QString &name) const override;
    int UpdateCount() const override;
    int Add(const IXMLNodePtr &node) override;
    void BeginUpdate() override;
    void Clear() override { m_nodeList.clear(); }
    int Delete(int index) override;
    int Delete(const QString &name) override;
    int Delete(const QString &name, const QString &namespaceURI) override;
    void EndUpdate() override;
    IXMLNodePtr First() const override { return Get(0); }
    IXMLNodePtr FindNode(const QString &nodeName) const override;
    IXMLNodePtr FindNode(const QString &nodeName, const QString &namespaceURI) const override;
    IXMLNodePtr FindNode(TNodeType childNodeType) const override;
    IXMLNodePtr FindSibling(const IXMLNodePtr &node, int delta) const override;
    IXMLNodePtr Get(int index) const override;
    // The entry at a valid index, without a copy of the reference.
    const IXMLNodePtr &At(int index) const { return m_nodeList.at(index); }
    int IndexOf(const IXMLNodePtr &node) const override;
    int IndexOf(const QString &name) const override;
    int IndexOf(const QString &name, const QString &namespaceURI) const override;
    void Insert(int index, const IXMLNodePtr &node) override;
    IXMLNodePtr Last() const override { return Get(Count() - 1); }
    int Remove(const IXMLNodePtr &node) override;
    IXMLNodePtr ReplaceNode(const IXMLNodePtr &oldNode, const IXMLNodePtr &newNode) override;

private:
    QList<IXMLNodePtr> m_nodeList;
};

class TTrevixXMLNode final : public IXMLNode, public std::enable_shared_from_this<TTrevixXMLNode> {
public:
    // A deep copy of a document tag: element (attributes and children, parent
    // links set), comment, text, processing instruction (kind only); null or any
    // other tag gives an ntReserved node. The copy is independent of the document.
    static IXMLNodePtr Create(const TXMLTagBasic *nodeTag);
    // A node of the given kind with name and value; elements get empty lists.
    TTrevixXMLNode(TNodeType type, const QString &name, const QString &value);

    QString ReadAttribute(const QString &attrName) const override;
    IXMLNodeListPtr AttributeNodes() const override { return m_attributeNodes; }
    IXMLNodeListPtr ChildNodes() const override { return m_childNodes; }
    QString ChildValues(int index) const override;
    QString ChildValues(const QString &name) const override;
    bool HasChildNodes() const override { return m_childNodes && m_childNodes->Count() > 0; }
    bool IsTextElement() const override;
    QString LocalName() const override;
    QString NamespaceURI() const override;
    const QString &NodeName() const override { return m_name; }
    TNodeType NodeType() const override { return m_nodeType; }
    const QString &NodeValue() const override { return m_value; }
    IXMLNodePtr ParentNode() const override { return m_parentNode.lock(); }
    QString Prefix() const override;
    bool ReadOnly() const override;
    QString Text() const override { return m_value; }
    QString XML() const override;

    void WriteAttribute(const QString &attrName, const QString &value) override;
    void WriteAttribute(const QString &attrName, qint64 value) override;
    void SetChildValues(int index, const QString &value) override;
    void SetChildValues(const QString &name, const QString &value) override;
    void SetNodeValue(const QString &value) override { m_value = value; }
    void SetNodeValue(qint64 value) override { m_value = QString::number(value); }
    void SetReadOnly(bool value) override;
    void SetText(const QString &value) override { m_value = value; }

    IXMLNodePtr AddChild(const QString &tagName, int index = -1) override;
    IXMLNodePtr AddChild(const QString &tagName, const QString &namespaceURI, bool genPrefix,
                         int index = -1) override;
    IXMLNodePtr CloneNode(bool deep) override;
    void DeclareNamespace(const QString &prefix, const QString &uri) override;
    QString FindNamespaceURI(const QString &tagOrPrefix) const override;
    IXMLNodePtr FindNamespaceDecl(const QString &namespaceURI) const override;
    QString GetAttributeNS(const QString &attrName, const QString &namespaceURI) const override;
    bool HasAttribute(const QString &name) const override;
    bool HasAttribute(const QString &name, const QString &namespaceURI) const override;
    IXMLNodePtr NextSibling() const override;
    void Normalize() override;
    IXMLNodePtr PreviousSibling() const override;
    void Resync() override;
    void SetAttributeNS(const QString &attrName, const QString &namespaceURI, const QString &value) override;
    void TransformNode(const IXMLNodePtr &stylesheet, QString &output) override;
    void TransformNode(const IXMLNodePtr &stylesheet, const IXMLNodePtr &output) override;

private:
    static std::shared_ptr<TTrevixXMLNode> CopyTag(const TXMLTagBasic *tag);
    void RequireLists(const char *operation) const;

    QString m_name;
    QString m_value;
    std::shared_ptr<TTrevixXMLNodeList> m_childNodes;
    std::shared_ptr<TTrevixXMLNodeList> m_attributeNodes;
    TNodeType m_nodeType;
    std::weak_ptr<IXMLNode> m_parentNode;
};

// A new element node with empty lists and no parent.
IXMLNodePtr CreateXMLElementNode(const QString &tagName);
// Text encoded as UTF-8 and parsed; the copy of the root element (ntReserved when
// there is none). Blank text raises "Bad XML. Empty document.".
IXMLNodePtr LoadXMLNodeFromString(const QString &data);
// The file parsed as a stream; a missing file raises the file-open error; an
// empty file or one without elements gives an ntReserved node.
IXMLNodePtr LoadXMLNodeFromFile(const QString &fileName);
