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

    // As the log names it ("fault ... name=freeze").
    QString name;
    // The command-line option without its dashes; empty when there is none.
    QString option;
    Value optionValue = Value::None;
    // The command's words on standard input ("freeze", "lookup hang"); empty when none.
    QString command;
    // How the command's argument reads in the help ("<MB>", "[seconds]"); empty for none.
    QString commandArgument;
    // What happens, in a few words that follow "after n messages:" or "now:".
    QString help;
    // Options of one family exclude each other ("lookup", "join").
    QString family;
    // A fault of the chat path (logged as such); the rest steer the simulator.
    bool isFault = true;
    // The option given: what it sets before the start.
    std::function<void(SimulatorSettings &, double value)> configure;
    // The command given: what it does now. Empty on success, else what is wrong.
    std::function<QString(Simulator &, const QString &argument)> strike;
    // Set when the chaos draws it: the argument it strikes with. A fault that only meets new
    // connections (a refusal, a failing lookup) says so with meetsNewConnectionsOnly.
    std::function<QString(QRandomGenerator &)> chaosArgument;
    bool meetsNewConnectionsOnly = false;
    // What the chaos puts back a few seconds after it struck ("lookup"), for a fault whose
    // command has no time limit.
    QString chaosRestores;
};

// Every fault and command of the simulator, in the order the help lists them.
const QVector<Fault> &faultCatalogue();
