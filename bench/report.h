// What the bench hands over: the table of figures, and the same figures as JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bench {

// A number with a fixed count of decimals; "n/a" for NaN.
std::string fixed(double value, int decimals);

// A JSON object whose members keep the order they were first set in. Setting a member
// that is there already replaces its value.
class JsonObject {
public:
    // The member object of that name, made when there is none.
    JsonObject& object(const std::string& key);
    // A new object at the end of the member list of that name.
    JsonObject& append(const std::string& key);

    void number(const std::string& key, double value);  // null for NaN
    void integer(const std::string& key, long long value);
    void text(const std::string& key, const std::string& value);
    void boolean(const std::string& key, bool value);
    void numbers(const std::string& key, const std::vector<double>& values);

    // Whether a member stands at a dotted path, such as "cpu.Running.percent_of_core".
    bool has(const std::string& path) const;
    std::string str() const;

private:
    struct Member {
        std::string key;
        std::string scalar;                                // a value already written out
        std::vector<std::unique_ptr<JsonObject>> objects;  // one, or a list's items
        bool list = false;
    };
    Member& member(const std::string& key);
    const Member* find(const std::string& key) const;

    std::vector<Member> m_members;
};

// A figure against its target.
enum class Verdict { Met, NotMet, NoTarget, NotMeasured };
const char* verdictText(Verdict verdict);

// What a figure came to in one run.
struct Reading {
    std::string measured;  // what the table shows; for a figure not measured, why not
    Verdict verdict = Verdict::NotMeasured;
    bool required = true;  // false: the bench may go without it (it needs ncurses)
};
Reading against(bool met, const std::string& measured);
Reading withoutTarget(const std::string& measured);
Reading notMeasured(const std::string& why);

// One row of the table: a figure as it was defined, and what it came to.
struct Row {
    std::string figure;  // what it measures
    std::string how;     // how it is measured
    std::string target;  // as the table shows it
    std::string key;     // where its number stands in the JSON
    Reading reading;
};

// The table, as Markdown: figure, measured, target, verdict.
std::string markdownTable(const std::vector<Row>& rows);

// The rows as the JSON's list "figures": each row's figure, how, key, target, what it
// measured and its verdict.
void addFigures(JsonObject& json, const std::vector<Row>& rows);

}  // namespace bench
