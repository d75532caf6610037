#pragma once
// Fetches an XML document over HTTP and parses it into a node tree.

#include "server/FxCommonDataProvider.h"
#include "xml/TrevixXMLDocument.h"
#include "xml/TrevixXMLNode.h"

#include <functional>

class TXMLDataProvider : public TFxCommonDataProvider {
    Q_OBJECT
public:
    TXMLDataProvider();
    ~TXMLDataProvider() override;

    // Runs ProcessRequest on the calling thread.
    void GetXMLData();
    // The encoding the last parsed document names.
    QString Encoding() const;
    // Root element of the last answer; null for an empty body or a document
    // without a root element.
    IXMLNodePtr XMLData() const { return FXMLData; }

    void ProcessRequest() override;

    // When set, sees the answer's bytes (decoded, as received) before they are
    // parsed, on the requesting thread; what it raises ends the request.
    std::function<void(const QByteArray &)> CheckAnswer;

private:
    IXMLNodePtr FXMLData;
    TTrevixXMLDocument TrevixXMLDocument;
};
