#pragma once
// The files the demo server hands out, laid out below one folder at start:
//   update/          the public update: version.info, readme.txt.gz, an empty
//                    logs/ folder, terminal/ with the demo terminal and help.7z
//   private/demo/    the private update (terminal/branding.txt)
//   empty/           an index named "empty": no update available
// Each of them carries its index.xml.
//
// Published with a key, the two updates are first laid out as sources below
// source/ (readme.txt plain) and built into their folders by the publisher's
// tool with --sign and --gzip; the "empty" index is signed with the same key.

#include "xml/TrevixXMLNode.h"

#include <QString>

#include <optional>

// Name of the terminal in the update, below terminal/.
inline constexpr char16_t kDemoTerminalName[] = u"zorvan_terminal";

// The publisher's tool (zorvan-publish) and the private key it signs with.
struct DemoPublisher {
    QString tool;
    QString key;
};

// Builds the folders below root from the terminal executable at terminalPath.
// Generated files carry one fixed time, so an unsigned index changes only when
// the terminal does (a signed one carries the time it was published).
void buildDemoContent(const QString &root, const QString &terminalPath,
                      const std::optional<DemoPublisher> &publisher = std::nullopt);

// The update index of a folder: "directory" and "file" elements in name order,
// files with "size" and "modified" (14 digits, local time). The folder's own
// index.xml is left out.
IXMLNodePtr buildUpdateIndex(const QString &folder);
