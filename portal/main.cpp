// pingel-portal: the game's portal. "serve" runs the web server; "verify" runs the stored
// replays again; "member" and "build"
// keep the members and the list of accepted builds of the game; "score", "member ban" and
// "moderation" moderate (moderation.h); "competition" sets the competition period and time
// zone and "winners" lists the period's winners; "backup" and "copy" copy the database
// (backup.h). Every command works on the database given by --database (an SQLite file, or
// a postgresql:// URL); copy takes --from and --to.
#include "platform/resources.h"
#include "portal/backup.h"
#include "portal/clock.h"
#include "portal/competition.h"
#include "portal/moderation.h"
#include "portal/password.h"
#include "portal/proof.h"
#include "portal/serve_options.h"
#include "portal/server.h"
#include "portal/storage.h"
#include "portal/text.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PINGEL_PORTAL_DEFAULT_PORT
#define PINGEL_PORTAL_DEFAULT_PORT 8080
#endif
#ifndef PINGEL_PORTAL_DEFAULT_SITE
#define PINGEL_PORTAL_DEFAULT_SITE "build/web/site"
#endif

namespace {

constexpr const char* usage =
    "Usage: pingel-portal COMMAND [--database PATH-OR-postgresql-URL] [--config FILE]\n"
    "\n"
    "Commands:\n"
    "  serve [--listen ADDRESS:PORT] [--site DIR] [--public-url URL]\n"
    "        [--outbox DIR | --mail-command PROGRAM] [--mail-from FROM]\n"
    "        [--trusted-proxy ADDRESS]... [--rank-unproven] [--submissions-per-hour N]\n"
    "        [--metrics-from ADDRESS]... [--access-log FILE | --access-log off]\n"
    "                                  run the portal's web server (default 127.0.0.1:%PORT%);\n"
    "                                  SIGTERM or Ctrl-C stops it. It serves the browser\n"
    "                                  version of the game under /spela/ from DIR (default\n"
    "                                  the web preset's output in the source tree it was\n"
    "                                  built from: %SITE%;\n"
    "                                  while that holds no index.html, /spela/ says the\n"
    "                                  browser version is not built here)\n"
    "      --public-url URL            the portal's address in the links of its mail\n"
    "                                  (default http://ADDRESS:PORT of --listen); an\n"
    "                                  https:// address marks the session cookie Secure\n"
    "      --outbox DIR                write each outgoing message (password reset links,\n"
    "                                  challenges) as a file DIR/*.eml for the operator\n"
    "                                  (default: the folder outbox beside the SQLite\n"
    "                                  database, or under the data folder)\n"
    "      --mail-command PROGRAM      hand each message to PROGRAM on its standard input\n"
    "                                  instead, e.g. \"/usr/sbin/sendmail -t\" (split at\n"
    "                                  blanks and run without a shell; 10 s at most)\n"
    "      --trusted-proxy ADDRESS     a proxy in front of the portal (e.g. a TLS proxy on\n"
    "                                  127.0.0.1): its requests count as coming from the\n"
    "                                  client its X-Forwarded-For names last, so the\n"
    "                                  password throttle counts each client apart\n"
    "      --mail-from FROM            the From of the mail (default \"spelia\n"
    "                                  <spelia@localhost>\")\n"
    "      --rank-unproven             rank scores sent without a replay (from games that\n"
    "                                  record none) and list unproven scores; by default\n"
    "                                  only a score whose replay the portal ran to the\n"
    "                                  same score is ranked (winners takes it too)\n"
    "      --submissions-per-hour N    a member's scores taken in any hour (default 60);\n"
    "                                  one more is answered 7 and not stored\n"
    "      --metrics-from ADDRESS      a client allowed GET /metrics (Prometheus's text\n"
    "                                  format), repeatable (default 127.0.0.1 and ::1);\n"
    "                                  to anyone else it is missing (404). Behind a\n"
    "                                  --trusted-proxy the client it names counts\n"
    "      --access-log FILE           one line per request (UTC time, client, method,\n"
    "                                  path with only its query's parameter names,\n"
    "                                  status, bytes, milliseconds) appended to FILE\n"
    "                                  instead of standard error; SIGHUP opens FILE again\n"
    "                                  (after logrotate); off writes none\n"
    "  member add EMAIL NICKNAME       add a member (his address counts as confirmed); the\n"
    "                                  password (8 to 16 characters) is read from standard input\n"
    "  member remove EMAIL             remove a member and his scores\n"
    "  member ban EMAIL --reason TEXT [--by NAME]\n"
    "                                  ban a member: his login gets a page that says so,\n"
    "                                  his sessions end, the game's scores of his are\n"
    "                                  answered 7 and not stored; his earlier scores stay\n"
    "  member unban EMAIL [--by NAME]  lift the ban\n"
    "  score list [--member EMAIL] [--since DATE] [--limit N]\n"
    "                                  print scores, newest first (at most N, default 50,\n"
    "                                  at most 1000), one a line, tab-separated:\n"
    "                                    ID TIME SCORE proven|unproven ranked|unranked\n"
    "                                    shown|hidden EMAIL NICKNAME\n"
    "  score hide ID --reason TEXT [--by NAME]\n"
    "                                  take score ID off every list and the winners (the\n"
    "                                  member's next best counts instead) and its replay\n"
    "                                  off /spel/; it stays stored\n"
    "  score show ID [--by NAME]       make a hidden score count again as before\n"
    "  moderation log [--since DATE] [--limit N]\n"
    "                                  print the acts above, newest first:\n"
    "                                    TIME ACTOR ACT TARGET REASON\n"
    "                                  (ACTOR the login name, $SUDO_USER or --by NAME;\n"
    "                                  a reason holds 1 to 200 characters; DATE as\n"
    "                                  YYYY-MM-DD in the portal's time zone)\n"
    "  build add CHECKSUM LENGTH       accept a build of the game (its checksum and length\n"
    "                                  as sent with a score); once any build is listed,\n"
    "                                  scores from other builds are recorded unranked\n"
    "  build list                      print the accepted builds\n"
    "  competition set FIRST-DATE LAST-DATE [--time-zone ZONE]\n"
    "                                  set the competition period: whole days, both\n"
    "                                  included, as YYYY-MM-DD in the time zone ZONE (a\n"
    "                                  tzdata name; default the zone set before, at first\n"
    "                                  Europe/Stockholm). Days run midnight to midnight,\n"
    "                                  weeks Monday to Sunday (ISO), local time. Every\n"
    "                                  portal on the database shares it; a changed zone\n"
    "                                  applies to a running serve after its restart\n"
    "  competition clear               no period: the home page shows today's, this\n"
    "                                  week's and the all-time lists without a competition\n"
    "  competition show                print \"period FIRST LAST\" (or \"period none\") and\n"
    "                                  \"time-zone ZONE\" (ZONE then \"unknown\" when this\n"
    "                                  system's tzdata lacks it), tab-separated\n"
    "  winners                         print the winners of the period, one record a\n"
    "                                  line, fields separated by tabs, texts last:\n"
    "                                    period FIRST LAST ZONE\n"
    "                                    day DATE SCORE TIME EMAIL NICKNAME\n"
    "                                    week WEEK FIRST LAST SCORE TIME EMAIL NICKNAME\n"
    "                                    bonus PLACE POINTS EMAIL NICKNAME\n"
    "                                  a day or week without ranked scores ends in \"none\"\n"
    "                                  after DATE or LAST; WEEK as 2026-W50, cut at the\n"
    "                                  period's ends; TIME as 2026-12-07T18:05:00+01:00.\n"
    "                                  Of equal scores the earlier wins. The bonus lists\n"
    "                                  members by recruits who joined in the period naming\n"
    "                                  them as tipsare, most first. Without a period it\n"
    "                                  says so on standard error and exits with 3;\n"
    "                                  before the period's end it prints the results so\n"
    "                                  far and says so on standard error\n"
    "  verify [--all | ID]             run the replays of all proven scores (or of score\n"
    "                                  ID) again through this portal's game and print\n"
    "                                  each that no longer reaches its score, as\n"
    "                                  ID NICKNAME SCORE REASON (tab-separated); exits\n"
    "                                  with 1 when any fails (e.g. after an upgrade that\n"
    "                                  changed the game's rules)\n"
    "  backup FILE [--replace]         copy the SQLite database, while portals serve it, into\n"
    "                                  FILE (mode 0600; written beside it under another\n"
    "                                  name, flushed to the disk, then renamed); an existing\n"
    "                                  FILE is replaced only with --replace. PostgreSQL is\n"
    "                                  backed up with pg_dump\n"
    "  copy --from DATABASE --to DATABASE\n"
    "                                  copy members, scores with their replays, builds,\n"
    "                                  settings, sessions and links, ids kept, from one\n"
    "                                  database into an empty one (SQLite or PostgreSQL\n"
    "                                  either way) in one transaction; the source may be\n"
    "                                  served meanwhile. Prints each table and its rows\n"
    "  --help                          print this text\n"
    "\n"
    "--database: an SQLite file (default %DB%, created with its\n"
    "schema on first use) or postgresql://USER:PASSWORD@HOST:PORT/DATABASE.\n"
    "--config FILE: the options of serve and --database read from FILE, a line\n"
    "\"name = value\" each (the name without --; a flag as rank-unproven = true;\n"
    "--trusted-proxy as one line each; lines starting with # are comments); options\n"
    "on the command line win, and --trusted-proxy there replaces the file's.\n";

void printUsage(std::ostream& out) {
    std::string text = usage;
    text.replace(text.find("%PORT%"), 6, std::to_string(PINGEL_PORTAL_DEFAULT_PORT));
    text.replace(text.find("%DB%"), 4, defaultDatabasePath());
    text.replace(text.find("%SITE%"), 6, PINGEL_PORTAL_DEFAULT_SITE);
    out << text;
}

int fail(const std::string& message) {
    std::cerr << "pingel-portal: " << message << '\n';
    return 1;
}

std::optional<std::uint32_t> unsignedArg(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// One line from standard input, without echo when it is a terminal.
std::string readPassword() {
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "L\xC3\xB6senord: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

int memberCommand(Storage& storage, const std::vector<std::string>& args) {
    if (args.size() == 4 && args[1] == "add") {
        const std::string& email = args[2];
        if (!fitsTheGame(email, 64) || email.find('@') == std::string::npos) {
            return fail("an e-mail address holds an @ and at most 64 Latin-1 characters");
        }
        if (!addressCharactersAllowed(email)) {
            return fail("an e-mail address holds no commas, line breaks or other control "
                        "characters");
        }
        const NicknameCheck nickname = checkNickname(args[3]);
        if (args[3].empty() || !nickname.problem.empty()) {
            return fail("a nickname holds 1 to 32 characters, none of them a control, "
                        "bidirectional control or private-use character");
        }
        const std::string password = readPassword();
        if (!web::acceptablePassword(password)) {
            return fail("a password holds 8 to 16 Latin-1 characters (the game sends at most 16)");
        }
        // The operator vouches for the address: the member counts as confirmed.
        if (!storage.addMember(email, nickname.nfc, hashPassword(password), unixNow())) {
            return fail("a member with that e-mail address or nickname exists already");
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == "remove") {
        if (!storage.removeMember(args[2])) {
            return fail("no member has that e-mail address");
        }
        return 0;
    }
    printUsage(std::cerr);
    return 2;
}

int buildCommand(Storage& storage, const std::vector<std::string>& args) {
    if (args.size() == 4 && args[1] == "add") {
        const auto checksum = unsignedArg(args[2]), length = unsignedArg(args[3]);
        if (!checksum || !length) {
            return fail("CHECKSUM and LENGTH are unsigned 32-bit decimal numbers");
        }
        if (!storage.addBuild({*checksum, *length})) {
            std::cerr << "pingel-portal: that build is listed already\n";
        }
        return 0;
    }
    if (args.size() == 2 && args[1] == "list") {
        for (const Build& b : storage.builds()) {
            std::cout << b.checksum << ' ' << b.length << '\n';
        }
        return 0;
    }
    printUsage(std::cerr);
    return 2;
}

// The zone of the stored settings made the process's local time; an unknown zone is an
// error, never quietly UTC.
std::optional<CompetitionSettings> settingsInTheirZone(Storage& storage) {
    CompetitionSettings settings = loadCompetitionSettings(storage);
    if (!useTimeZone(settings.timeZone)) {
        fail("the time zone " + settings.timeZone +
             " is not in this system's tzdata (set another with competition set "
             "--time-zone ZONE)");
        return std::nullopt;
    }
    return settings;
}

int competitionCommand(Storage& storage, const std::vector<std::string>& args,
                       const std::optional<std::string>& zone) {
    if (args.size() == 4 && args[1] == "set") {
        const auto first = parseDate(args[2]), last = parseDate(args[3]);
        if (!first || !last) {
            return fail("the dates are written YYYY-MM-DD, e.g. 2026-12-07");
        }
        if (*last < *first) {
            return fail("the last date is before the first");
        }
        if (*last > addDays(*first, longestPeriodDays - 1)) {
            return fail("a period lasts at most " + std::to_string(longestPeriodDays) + " days");
        }
        if (zone && !knownTimeZone(*zone)) {
            return fail("the time zone " + *zone +
                        " is not in this system's tzdata (e.g. Europe/Stockholm)");
        }
        if (zone) {
            saveTimeZone(storage, *zone);
        }
        saveCompetitionPeriod(storage, CompetitionPeriod{*first, *last});
        return 0;
    }
    if (zone) {
        return fail("--time-zone goes with competition set");
    }
    if (args.size() == 2 && args[1] == "clear") {
        saveCompetitionPeriod(storage, std::nullopt);
        return 0;
    }
    if (args.size() == 2 && args[1] == "show") {
        const CompetitionSettings settings = loadCompetitionSettings(storage);
        if (settings.period) {
            std::cout << "period\t" << formatDate(settings.period->first) << '\t'
                      << formatDate(settings.period->last) << '\n';
        } else {
            std::cout << "period\tnone\n";
        }
        std::cout << "time-zone\t" << settings.timeZone
                  << (knownTimeZone(settings.timeZone) ? "" : "\tunknown") << '\n';
        return 0;
    }
    printUsage(std::cerr);
    return 2;
}

int winnersCommand(Storage& storage) {
    const auto settings = settingsInTheirZone(storage);
    if (!settings) {
        return 1;
    }
    if (!settings->period) {
        std::cerr << "pingel-portal: no competition period is set (competition set "
                     "FIRST-DATE LAST-DATE)\n";
        return 3;
    }
    if (unixNow() < settings->period->span().until) {
        std::cerr << "pingel-portal: the period has not ended yet; these are the results so "
                     "far\n";
    }
    printWinners(std::cout, *settings->period, settings->timeZone,
                 competitionResults(storage, *settings->period));
    return std::cout.flush() ? 0 : 1;
}

int verifyCommand(Storage& storage, const std::vector<std::string>& args) {
    std::optional<std::int64_t> only;
    if (args.size() == 2 && args[1] != "--all") {
        const auto id = unsignedArg(args[1]);
        if (!id) {
            return fail("verify takes --all or the decimal id of a score");
        }
        only = *id;
    } else if (args.size() > 2) {
        printUsage(std::cerr);
        return 2;
    }
    const EmbeddedResources resources;
    const auto result = verifyStoredReplays(storage, only, resources, std::cout);
    if (!result) {
        return fail("score " + args[1] + " has no stored replay");
    }
    std::cerr << "pingel-portal: " << result->checked << " replays run, " << result->failed
              << " no longer reproduce their score\n";
    return result->failed == 0 && std::cout.flush() ? 0 : 1;
}

int serveCommand(Storage& storage, const ServeOptions& options) {
    MailSettings mail;
    mail.command = options.mailCommand;
    mail.outbox = options.outbox;
    if (options.mailFrom) {
        mail.from = *options.mailFrom;
    }
    AccountSettings accounts;
    accounts.publicUrl = options.publicUrl;
    if (mail.command.empty()) {
        // Found out now rather than at the first forgotten password.
        std::error_code ignored;
        std::filesystem::create_directories(mail.outbox, ignored);
        if (access(mail.outbox.c_str(), W_OK | X_OK) != 0) {
            return fail("cannot write into the outbox " + mail.outbox +
                        " (--outbox DIR or --mail-command PROGRAM)");
        }
    }
    const auto [host, port] = listenAddress(options.listen).value();
    // The time zone is the process's, so it is set before any thread starts.
    if (!settingsInTheirZone(storage)) {
        return 1;
    }
    storage.countKeptBests(); // in this zone, before the first visitor
    // SIGTERM and SIGINT are taken by one thread that stops the server, and SIGHUP, which
    // opens the access log again; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    ThrottleRules rules;
    if (options.submissionsPerHour) {
        rules.submissionsPerHour = *options.submissionsPerHour;
    }
    PortalServer server(storage, rules);
    server.serveSite(options.site.value_or(PINGEL_PORTAL_DEFAULT_SITE));
    server.serveAccounts(mail, accounts);
    if (options.rankUnproven) {
        server.rankUnproven();
    }
    for (const std::string& proxy : options.trustedProxies) {
        server.trustProxy(proxy);
    }
    if (!options.metricsFrom.empty() && !server.metricsFrom(options.metricsFrom)) {
        return fail("--metrics-from takes an IP address, e.g. 127.0.0.1");
    }
    if (options.accessLog != "off" && !server.logAccess(options.accessLog.value_or(""))) {
        return fail("cannot open the access log " + *options.accessLog + ": " +
                    std::strerror(errno));
    }
    if (!server.bind(host, port)) {
        return fail("cannot listen on " + options.listen);
    }
    std::thread stopper([&] {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) {
            if (!server.reopenAccessLog()) {
                std::cerr << "pingel-portal: cannot open the access log again: "
                          << std::strerror(errno) << '\n';
            }
        }
        server.stop();
    });
    const std::string where = isPostgresUrl(options.database) ? "PostgreSQL" : options.database;
    std::cerr << "pingel-portal: serving http://" << options.listen << "/ with " << where
              << "; mail "
              << (mail.command.empty() ? "into " + mail.outbox : "through " + mail.command[0])
              << '\n';
    server.run();
    // run() also ends when the server fails; the stopper then still waits for a signal.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::cerr << "pingel-portal: stopped\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    ServeOptions options;
    options.database = defaultDatabasePath();
    options.listen = "127.0.0.1:" + std::to_string(PINGEL_PORTAL_DEFAULT_PORT);
    std::vector<OptionSetting> given; // the command line's options of the table
    std::optional<std::string> config;
    std::optional<std::string> timeZone;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        }
        const OptionArgument taken = takeOptionArgument(argc, argv, i, given);
        if (taken == OptionArgument::taken) {
            continue;
        }
        if (taken == OptionArgument::missingValue) {
            return fail(arg + " needs a value");
        }
        if (arg == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else if (arg.starts_with("--config=")) {
            config = arg.substr(9);
        } else if (arg == "--time-zone" && i + 1 < argc) {
            timeZone = argv[++i];
        } else if (arg.starts_with("--time-zone=")) {
            timeZone = arg.substr(12);
        } else if (arg == "--all") {
            args.push_back(arg);
        } else if (arg.starts_with("--") && !args.empty() && args[0] != "serve") {
            // A command's own options (and their values) are its to read.
            args.push_back(arg);
        } else if (arg.starts_with("--")) {
            std::cerr << "pingel-portal: unknown option " << arg << '\n';
            printUsage(std::cerr);
            return 2;
        } else {
            args.push_back(arg);
        }
    }
    if (args.empty()) {
        printUsage(std::cerr);
        return 2;
    }
    if (timeZone && args[0] != "competition") {
        return fail("--time-zone goes with competition set");
    }
    // The file first, then the command line over it; all checked before anything opens.
    if (config) {
        const OptionFile file = readOptionFile(*config);
        if (!file.error.empty()) {
            return fail(file.error);
        }
        if (const auto problem = applyOptions(options, file.settings)) {
            return fail(*problem);
        }
    }
    if (const auto problem = applyOptions(options, given)) {
        return fail(*problem);
    }
    if (const auto problem = completeOptions(options)) {
        return fail(*problem);
    }
    try {
        if (args[0] == "backup" || args[0] == "copy") { // open their databases themselves
            return args[0] == "backup" ? backupCommand(args, options.database, std::cerr)
                                       : copyCommand(args, std::cout, std::cerr);
        }
        auto storage = openStorage(options.database);
        if (args[0] == "serve" && args.size() == 1) {
            return serveCommand(*storage, options);
        }
        if (isModerationCommand(args)) {
            return moderationCommand(*storage, args, operatorName(), unixNow(), std::cout,
                                     std::cerr);
        }
        if (args[0] == "member") {
            return memberCommand(*storage, args);
        }
        if (args[0] == "build") {
            return buildCommand(*storage, args);
        }
        if (args[0] == "competition") {
            return competitionCommand(*storage, args, timeZone);
        }
        if (args[0] == "verify") {
            return verifyCommand(*storage, args);
        }
        if (args[0] == "winners" && args.size() == 1) {
            storage->listUnproven(options.rankUnproven);
            return winnersCommand(*storage);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    printUsage(std::cerr);
    return 2;
}
