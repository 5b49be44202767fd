/*
 * Writes the PDUs one per line to a temporary file, runs the Python decoder script on it and
 * parses the JSON array it prints, one entry per PDU in the same order. GammuText then joins the
 * texts of a range of those entries. Callers must check for kNotInstalled before they use the
 * array, which is left untouched in that case.
 */
#include "sms_gammu.h"

#include "tool_output.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace smsgammu {

GammuRun DecodeWithGammu(const std::vector<std::string>& pdus, QJsonArray& decoded) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const std::string file = QFile::encodeName(dir.filePath(QStringLiteral("pdus.txt"))).toStdString();
    std::string lines;
    for (const std::string& pdu : pdus)
        lines += pdu + "\n";
    QFile f(QString::fromStdString(file));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.data(), static_cast<qint64>(lines.size()));
    f.close();

    // Without the variable the test fails, but the path falls back to "." because a std::string
    // must not be built from a null pointer.
    const char* source = std::getenv("TWL_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    const std::string command = "/usr/bin/python3 '" + std::string(source ? source : ".") +
                                "/modem/data/tests/sms_message_gammu.py' '" + file + "'";
    std::string output;
    const int status = tooltest::RunTool(command, output);
    EXPECT_NE(status, -1) << "the decoder could not be started";
    // Exit code 77 has to be handled before the check for 0 below, or a machine without the
    // decoder would fail instead of skipping.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return GammuRun::kNotInstalled;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    decoded = QJsonDocument::fromJson(QByteArray::fromStdString(output)).array();
    return GammuRun::kDecoded;
}

QString GammuText(const QJsonArray& decoded, int first, int count) {
    QString joined;
    // The second bound stops at the end of the array, so a short result gives a shorter text.
    for (int i = first; i < first + count && i < decoded.size(); ++i)
        joined += decoded[i].toObject()["text"].toString();
    return joined;
}

}  // namespace smsgammu
