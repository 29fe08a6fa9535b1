// The table of figures as Markdown, and the JSON object the figures are written to.
#include "report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace bench {

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

std::string quoted(const std::string& value) {
    std::string escaped = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped + "\"";
}

}  // namespace

JsonObject::Member& JsonObject::member(const std::string& key) {
    for (Member& m : m_members) {
        if (m.key == key) {
            return m;
        }
    }
    m_members.push_back(Member{key, "", {}, false});
    return m_members.back();
}

const JsonObject::Member* JsonObject::find(const std::string& key) const {
    for (const Member& m : m_members) {
        if (m.key == key) {
            return &m;
        }
    }
    return nullptr;
}

JsonObject& JsonObject::object(const std::string& key) {
    Member& m = member(key);
    if (m.list || m.objects.empty()) {
        m.scalar.clear();
        m.objects.clear();
        m.objects.push_back(std::make_unique<JsonObject>());
        m.list = false;
    }
    return *m.objects.front();
}

JsonObject& JsonObject::append(const std::string& key) {
    Member& m = member(key);
    if (!m.list) {
        m.scalar.clear();
        m.objects.clear();
        m.list = true;
    }
    m.objects.push_back(std::make_unique<JsonObject>());
    return *m.objects.back();
}

void JsonObject::number(const std::string& key, double value) {
    Member& m = member(key);
    m.objects.clear();
    m.list = false;
    m.scalar = std::isnan(value) ? "null" : fixed(value, 4);
}

void JsonObject::integer(const std::string& key, long long value) {
    Member& m = member(key);
    m.objects.clear();
    m.list = false;
    m.scalar = std::to_string(value);
}

void JsonObject::text(const std::string& key, const std::string& value) {
    Member& m = member(key);
    m.objects.clear();
    m.list = false;
    m.scalar = quoted(value);
}

void JsonObject::boolean(const std::string& key, bool value) {
    Member& m = member(key);
    m.objects.clear();
    m.list = false;
    m.scalar = value ? "true" : "false";
}

void JsonObject::numbers(const std::string& key, const std::vector<double>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i ? ", " : "") + (std::isnan(values[i]) ? "null" : fixed(values[i], 3));
    }
    Member& m = member(key);
    m.objects.clear();
    m.list = false;
    m.scalar = text + "]";
}

bool JsonObject::has(const std::string& path) const {
    std::size_t dot = path.find('.');
    const Member* m = find(path.substr(0, dot));
    if (m == nullptr) {
        return false;
    }
    if (dot == std::string::npos) {
        return true;
    }
    return !m->list && !m->objects.empty() && m->objects.front()->has(path.substr(dot + 1));
}

std::string JsonObject::str() const {
    std::string text = "{";
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const Member& m = m_members[i];
        text += (i ? ", " : "") + quoted(m.key) + ": ";
        if (m.list) {
            text += "[";
            for (std::size_t k = 0; k < m.objects.size(); ++k) {
                text += (k ? ", " : "") + m.objects[k]->str();
            }
            text += "]";
        } else if (!m.objects.empty()) {
            text += m.objects.front()->str();
        } else {
            text += m.scalar;
        }
    }
    return text + "}";
}

const char* verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met:
            return "met";
        case Verdict::NotMet:
            return "not met";
        case Verdict::NoTarget:
            return "-";
        case Verdict::NotMeasured:
            break;
    }
    return "not measured";
}

Reading against(bool met, const std::string& measured) {
    return {measured, met ? Verdict::Met : Verdict::NotMet};
}

Reading withoutTarget(const std::string& measured) {
    return {measured, Verdict::NoTarget};
}

Reading notMeasured(const std::string& why) {
    return {"n/a: " + why, Verdict::NotMeasured};
}

std::string markdownTable(const std::vector<Row>& rows) {
    std::ostringstream table;
    table << "| figure | measured | target | |\n|---|---|---|---|\n";
    for (const Row& r : rows) {
        table << "| " << r.figure << " | " << r.reading.measured << " | " << r.target << " | "
              << verdictText(r.reading.verdict) << " |\n";
    }
    return table.str();
}

void addFigures(JsonObject& json, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        JsonObject& figure = json.append("figures");
        figure.text("figure", r.figure);
        figure.text("how", r.how);
        figure.text("key", r.key);
        figure.text("target", r.target);
        figure.text("measured", r.reading.measured);
        figure.text("verdict", verdictText(r.reading.verdict));
    }
}

}  // namespace bench
