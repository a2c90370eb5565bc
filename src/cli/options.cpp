/*
 * Turns one command line into an Options record, or into a usage failure for the first problem
 * found. The parser is told about all options at once, because the command is itself a positional
 * argument and may come after them; a table then refuses the options that the command does not
 * take. Requests for help or the version leave early, before a command is demanded. The record is
 * filled step by step, so after a failure it may be partly set and should not be used.
 */
#include "cli/options.h"

#include "base/numbertext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QMap>
#include <QSet>

#include <limits>

namespace cli {

namespace {

// Options each command accepts besides --json, --output, --verbose and --help.
const QMap<QString, QSet<QString>>& commandOptions()
{
    // The keys are the complete command names, with both words for the macro commands, and the
    // values are long option names without dashes. A command without a row here is reported as
    // unknown.
    static const QMap<QString, QSet<QString>> table{
        {QStringLiteral("list"), {}},
        {QStringLiteral("read"), {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("value")}},
        {QStringLiteral("write"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("verify"), QStringLiteral("force"),
          QStringLiteral("value")}},
        {QStringLiteral("dump"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("clear-on-read"), QStringLiteral("value"),
          QStringLiteral("range")}},
        {QStringLiteral("diff"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("defaults"), QStringLiteral("all"),
          QStringLiteral("clear-on-read")}},
        {QStringLiteral("stats"), {QStringLiteral("adapter")}},
        {QStringLiteral("watch"),
         {QStringLiteral("adapter"), QStringLiteral("map"), QStringLiteral("interval"), QStringLiteral("count")}},
        {QStringLiteral("link"), {QStringLiteral("adapter")}},
        {QStringLiteral("macro list"), {QStringLiteral("macro-file")}},
        {QStringLiteral("macro run"), {QStringLiteral("adapter"), QStringLiteral("macro-file")}},
    };
    return table;
}

}  // namespace

Failure parseCommandLine(const QStringList& arguments, Options& options, bool& help, bool& version, bool& verbose)
{
    QCommandLineParser parser;
    // Makes "-json" mean the same as "--json"; by default Qt would read it as the four short
    // options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption verboseOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption adapterOption(QStringLiteral("adapter"), QString(), QStringLiteral("NAME|INDEX"));
    const QCommandLineOption mapOption(QStringLiteral("map"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"));
    const QCommandLineOption forceOption(QStringLiteral("force"));
    const QCommandLineOption defaultsOption(QStringLiteral("defaults"));
    const QCommandLineOption allOption(QStringLiteral("all"));
    const QCommandLineOption clearOnReadOption(QStringLiteral("clear-on-read"));
    const QCommandLineOption valueOption(QStringLiteral("value"));
    const QCommandLineOption rangeOption(QStringLiteral("range"), QString(), QStringLiteral("RANGE"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"), QString(), QStringLiteral("MS"));
    const QCommandLineOption countOption(QStringLiteral("count"), QString(), QStringLiteral("N"));
    const QCommandLineOption macroFileOption(QStringLiteral("macro-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QString(), QStringLiteral("MS"));
    parser.addOptions({helpOption, versionOption, verboseOption, jsonOption, outputOption, adapterOption, mapOption,
                       verifyOption, forceOption, defaultsOption, allOption, macroFileOption, timeoutOption,
                       clearOnReadOption, valueOption, rangeOption, intervalOption, countOption});

    // parse() skips the first element as the program's name, which `arguments` does not contain,
    // hence the tool name in front. Unlike process(), it returns on an error instead of ending the
    // program.
    if (!parser.parse(QStringList{kToolName} + arguments))
        return usage(parser.errorText());
    // Set before any check of the command, so that "--help" works alone or beside an incomplete
    // command. A parser error above leaves the caller's flags unchanged.
    help = parser.isSet(helpOption);
    version = parser.isSet(versionOption);
    verbose = parser.isSet(verboseOption);
    if (help || version)
        return Failure::none();

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("No command given"));
    QString command = positional.takeFirst();
    if (command == QLatin1String("help")) {
        help = true;
        return Failure::none();
    }
    // The second word becomes part of the command: "macro run Init" gives the command "macro run"
    // and the single argument "Init". A wrong second word, as in "macro foo", is caught by the
    // table lookup below.
    if (command == QLatin1String("macro")) {
        if (positional.isEmpty())
            return usage(QStringLiteral("The macro command needs \"list\" or \"run NAME\""));
        command += QLatin1Char(' ') + positional.takeFirst();
    }
    // Comparing this iterator with constEnd() is valid because commandOptions() returns a
    // reference to the same static table on both calls.
    const auto allowed = commandOptions().constFind(command);
    if (allowed == commandOptions().constEnd())
        return usage(QStringLiteral("Unknown command \"%1\"").arg(command));

    // An option that belongs to certain commands has to be in this list as well as in the table,
    // otherwise it is accepted everywhere. That is how --json, --output and --timeout pass here;
    // "watch" refuses --output further down.
    const QList<QCommandLineOption> specific{adapterOption,  mapOption,   verifyOption,    forceOption,
                                             defaultsOption, allOption,   macroFileOption, clearOnReadOption,
                                             valueOption,    rangeOption, intervalOption,  countOption};
    for (const QCommandLineOption& option : specific) {
        // The first name is the key used in the table, so a short alias added to one of these
        // options must come after the long name.
        const QString name = option.names().constFirst();
        if (parser.isSet(option) && !allowed->contains(name))
            return usage(QStringLiteral("The option --%1 does not apply to \"%2\"").arg(name, command));
    }

    options.command = command;
    options.args = positional;
    options.json = parser.isSet(jsonOption);
    options.verify = parser.isSet(verifyOption);
    options.force = parser.isSet(forceOption);
    options.defaults = parser.isSet(defaultsOption);
    options.all = parser.isSet(allOption);
    options.clearOnRead = parser.isSet(clearOnReadOption);
    options.valueOnly = parser.isSet(valueOption);
    options.range = parser.value(rangeOption);
    if (options.valueOnly && options.json)
        return usage(QStringLiteral("The options --value and --json exclude each other"));
    // Accepts 1 to 2147483647. The upper bound is tested before the cast, so 2147483648 is refused
    // instead of turning negative. `out` is written only on success.
    const auto positive = [&parser](const QCommandLineOption& option, int& out) {
        const std::optional<quint32> number = numbertext::parseNumber(parser.value(option));
        if (!number || *number == 0 || *number > quint32(std::numeric_limits<int>::max()))
            return false;
        out = int(*number);
        return true;
    };
    // Without the option the && stops before the conversion, so the default of 500 in Options
    // stays; converting the empty value of an absent option would fail.
    if (parser.isSet(intervalOption) && !positive(intervalOption, options.intervalMs))
        return usage(QStringLiteral("The option --interval needs a number of milliseconds above 0"));
    // A count of 0 in Options means no limit, so an explicit "--count 0" is an error and not an
    // endless watch.
    if (parser.isSet(countOption) && !positive(countOption, options.count))
        return usage(QStringLiteral("The option --count needs a number above 0"));
    // Options keeps only the string, where an empty range looks the same as no option at all.
    // Asking isSet() here is what tells them apart.
    if (parser.isSet(rangeOption) && options.range.isEmpty())
        return usage(QStringLiteral("The option --range needs a range of registers"));
    // value() is empty for an option that was not given. For the macro file, Session::loadMacros
    // takes that as the request for the configured file.
    options.adapter = parser.value(adapterOption);
    options.map = parser.value(mapOption);
    options.output = parser.value(outputOption);
    options.macroFile = parser.value(macroFileOption);
    if (parser.isSet(outputOption) && options.output.isEmpty())
        return usage(QStringLiteral("The option --output needs a file name"));
    if (command == QLatin1String("watch") && !options.output.isEmpty())
        return usage(QStringLiteral("The option --output does not apply to \"watch\", which prints as it goes"));
    // Repeats the range check of positive(), which writes to an int while timeoutMs is unsigned.
    // Zero is refused because it stands for the application's own setting.
    if (parser.isSet(timeoutOption)) {
        const std::optional<quint32> ms = numbertext::parseNumber(parser.value(timeoutOption));
        if (!ms || *ms == 0 || *ms > quint32(std::numeric_limits<int>::max()))
            return usage(QStringLiteral("The option --timeout needs a number of milliseconds above 0"));
        options.timeoutMs = *ms;
    }
    return Failure::none();
}

}  // namespace cli
