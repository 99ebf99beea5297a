#pragma once

#include <QString>
#include <QVector>

#include <functional>

class QRandomGenerator;
class Simulator;
struct SimulatorSettings;

// One thing the simulator stages, declared once: the command line, --control and the chaos
// all read the same entry.
struct Fault
{
    // What an option takes: nothing (a switch), a count of messages, or seconds.
    enum class Value { None, Count, Seconds };
    // A fault of the chat path is logged as one; the rest steer the simulator.
    enum class Kind { Fault, Steering };
    // What a fault changes for a while: the lookup's answer or the JOIN's. Options of one
    // family exclude each other, and a timed command of one puts the family back when its
    // time is up.
    enum class Family { None, Lookup, Join };

    // Empty on success, else what is wrong with the argument.
    using Strike = std::function<QString(Simulator &, const QString &argument)>;
    using Configure = std::function<void(SimulatorSettings &, double value)>;

    // How the chaos draws it; without an argument to draw it is never drawn.
    struct Chaos
    {
        std::function<QString(QRandomGenerator &)> argument;
        // A refusal or a failing lookup: the client meets it only on its next connection.
        bool meetsNewConnectionsOnly = false;
        // What the chaos puts back a few seconds after it struck, for a fault whose command
        // has no time limit.
        Family restores = Family::None;
    };

    // The command's words on standard input ("freeze", "lookup hang").
    QString command;
    // How the command's argument reads in the help ("<MB>", "[seconds]"); empty for none.
    QString commandArgument;
    // The command-line option without its dashes; empty when there is none.
    QString option;
    Value optionValue = Value::None;
    // What happens, in a few words that follow "after n messages:" or "now:".
    QString help;
    Kind kind = Kind::Fault;
    Family family = Family::None;
    // The command given: what it does now.
    Strike strike;
    // The option given: what it sets before the start.
    Configure configure;
    Chaos chaos;

    // As the log names it: the command's words joined by '-' ("lookup-hang").
    QString name() const;
    bool isFault() const { return kind == Kind::Fault; }
    bool isDrawnByChaos() const { return bool(chaos.argument); }

    // As the log names a family ("restored ... what=lookup").
    static QString familyName(Family family);
};

// Every fault and command of the simulator, in the order the help lists them.
const QVector<Fault> &faultCatalogue();

// The drop that goes with a chaos fault that only meets new connections, so that the client's
// rejoin meets it.
const Fault &dropFault();
