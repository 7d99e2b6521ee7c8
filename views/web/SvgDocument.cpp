/*
 * Turns an SVG fragment serialised by a page into a complete XML document and saves it. styleBlock
 * wraps a resource style sheet once. standalone splices that block and any missing namespace
 * declarations into the markup, then replaces characters that XML forbids. save runs standalone,
 * asks for a path and passes the result to write, which writes only under an ".svg" suffix and
 * otherwise shows the refusal.
 */
#include "web/SvgDocument.h"

#include "framework/readTextResource.h"
#include "framework/showSaveFailure.h"
#include "web/PageSaveDialog.h"

#include "data/WriteFailure.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const char* const kSvgNamespace = "http://www.w3.org/2000/svg";
const char* const kXlinkNamespace = "http://www.w3.org/1999/xlink";

/// Whether the start tag declares the attribute (a blank before its name, "=" after).
bool declares(const QString& startTag, const QString& attribute)
{
    // The required blank stops "data-xmlns=" from counting, and "\s*=" stops "xmlns" from matching
    // a tag holding only " xmlns:xlink=", because ":" follows the name there.
    return startTag.contains(QRegularExpression("\\s" + QRegularExpression::escape(attribute) + "\\s*="));
}

/// The text with every character that XML 1.0 forbids (controls other than
/// tab, line feed and carriage return; unpaired surrogates; U+FFFE and
/// U+FFFF) replaced by U+FFFD. Names from files may hold any of them.
QString withXmlCharactersOnly(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by a low one is one valid character; skipping the low half
        // keeps the check below from replacing either half.
        if (c.isHighSurrogate() && i + 1 < text.size() && QChar(text[i + 1]).isLowSurrogate()) {
            ++i;
            continue;
        }
        const ushort code = c.unicode();
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || c.isSurrogate() || code == 0xfffe
            || code == 0xffff)
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

QString SvgDocument::styleBlock(const QString& styleSheetResource)
{
    const QString sheet = readTextResource(styleSheetResource);
    const bool needsCdata = sheet.contains('<') || sheet.contains('&');
    return QStringLiteral("<style type=\"text/css\">") + (needsCdata ? "<![CDATA[" + sheet + "]]>" : sheet)
           + QStringLiteral("</style>");
}

QString SvgDocument::standalone(const QString& markup, const QString& styleBlock)
{
    const int open = markup.indexOf(QLatin1String("<svg"));
    // Searching from the open tag means a "</svg>" that comes before "<svg" is never used.
    const int close = open < 0 ? -1 : markup.indexOf(QLatin1String("</svg>"), open);
    if (close < 0)
        return QString();

    QString document = markup;
    // The style goes in first: close lies after open, so this insertion leaves open pointing at
    // "<svg" for the later insert.
    document.insert(close, styleBlock);
    const int tagEnd = document.indexOf('>', open);
    // With no ">", the rest of the document counts as the start tag.
    const QString startTag = document.mid(open, tagEnd < 0 ? -1 : tagEnd - open);
    QString declarations;
    if (!declares(startTag, "xmlns"))
        declarations += QString(" xmlns=\"%1\"").arg(kSvgNamespace);
    if (!declares(startTag, "xmlns:xlink"))
        declarations += QString(" xmlns:xlink=\"%1\"").arg(kXlinkNamespace);
    // open + 4 is just past "<svg", so the declarations come before the tag's own attributes.
    document.insert(open + 4, declarations);
    return withXmlCharactersOnly(document.replace(QLatin1String("&nbsp;"), QLatin1String("&#160;")));
}

bool SvgDocument::save(QWidget* parent, const QString& markup, const QString& styleBlock, const QString& baseName)
{
    const QString document = standalone(markup, styleBlock);
    if (document.isEmpty()) {
        qDebug().noquote() << "The page sent no SVG image: nothing was saved.";
        return false;
    }
    const QString path = PageSaveDialog::chooseFile(parent, baseName, "svg", "SVG Image Files (*.svg)");
    // An empty path from the dialog writes nothing and returns false.
    return !path.isEmpty() && write(parent, path, document);
}

bool SvgDocument::write(QWidget* parent, const QString& path, const QString& document)
{
    if (QFileInfo(path).suffix().compare("svg", Qt::CaseInsensitive) == 0)
        return PageSaveDialog::writeText(parent, path, document);
    // The refusal is both printed and shown to the user, and no file is touched.
    const WriteFailure refused{path.toStdString(), "an SVG image is saved only under a name ending in \".svg\""};
    refused.print();
    showSaveFailure(parent, refused);
    return false;
}
