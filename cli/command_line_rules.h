#pragma once
// The command-line rules the programs follow (ostrel and ostreld parse with
// one QCommandLineParser each, set up through these; ostrelctl, which has no
// Qt, reads its options by the same rules in ctl/command_line):
//   -h, --help        the usage and the options
//   -v, --version     "<program> <version>"
//   --                ends the options: every later word is an argument
// Parse() refuses, with one line in the same wording for both: an unknown
// option ("unknown option -p"), an option without its value ("--port needs
// a value"), an empty value ("--port=" or --port ""), and an option given
// twice.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace ostrel::cli {

// The exit status of a command line the program cannot run with.
inline constexpr int kUsageStatus = 2;

QCommandLineOption HelpOption();
QCommandLineOption VersionOption();

// "<program> <version>", the same for both executables.
QString VersionText(const QString& program);

// Parses `arguments` (the program's name first) with `parser`. Returns the
// reason for refusing them, or an empty string when they are fine. A word
// that starts with "-" and a digit is an argument (a negative number), not
// an option. The value options in `single` may be given once, and never
// empty.
QString Parse(QCommandLineParser& parser, const QStringList& arguments,
              const QList<QCommandLineOption>& single);

// The words that are no options, after a Parse() that accepted them.
QStringList Arguments(const QCommandLineParser& parser);

}  // namespace ostrel::cli
