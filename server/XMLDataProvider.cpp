/*
 * Runs the inherited request, passes the answer's bytes to the optional CheckAnswer hook, and then
 * parses a non-empty body into a node tree kept as FXMLData.
 */
#include "server/XMLDataProvider.h"

TXMLDataProvider::TXMLDataProvider()
{
    TrevixXMLDocument.IgnoreComments = true;
}

TXMLDataProvider::~TXMLDataProvider() = default;

void TXMLDataProvider::GetXMLData()
{
    ProcessRequest();
}

QString TXMLDataProvider::Encoding() const
{
    return TrevixXMLDocument.Encoding();
}

void TXMLDataProvider::ProcessRequest()
{
    TFxCommonDataProvider::ProcessRequest();
    const QByteArray bytes = RequestData();
    // Cleared before the hook runs, so an empty body, a hook that raises or a document without a
    // root leaves no tree from an earlier answer.
    FXMLData = nullptr;
    if (CheckAnswer)
        CheckAnswer(bytes);
    if (bytes.isEmpty())
        return;
    TrevixXMLDocument.LoadFromBuffer(bytes);
    if (const TXMLTagElement *root = TrevixXMLDocument.RootElement())
        FXMLData = TTrevixXMLNode::Create(root);
}
