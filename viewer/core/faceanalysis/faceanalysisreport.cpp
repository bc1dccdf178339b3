/*
 * Builds the report as one JSON text appended piece by piece to a single QString, in the order
 * client fields, feature lists, plan texts. Labels pass through one filter that yields either a
 * number or null, are gathered into named lists, and a suffix on the list names keeps two scans
 * apart in the comparison report. The appenders end their members with a comma and newline except
 * the plan one, so the plan texts have to come last. Two further functions read the client fields
 * and plan texts from the hub; the text builders take those as arguments and never touch the hub
 * themselves.
 */
#include "faceanalysisreport.h"

#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "core/system/languagessetting.h"
#include "core/report/treatmentplan.h"

#include <QJsonObject>

#include <cmath>

// Works on UTF-16 units, so characters beyond the control range, surrogate pairs included, pass
// through unchanged.
QString jsonStringContents(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (u < 0x20) out += QString("\\u%1").arg(u, 4, 16, QChar('0'));
            else out += ch;
        }
    }
    return out;
}

namespace {

// The label's text when it is a finite number, else null.
QString entry(const std::vector<AnalysisLabel>& labels, int index) {
    if (index < 0 || size_t(index) >= labels.size()) return "null";
    const QString& t = labels[size_t(index)].text;
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return "null";
    // The label's own text is returned instead of a reformatted number, so 12.50 keeps its
    // decimals.
    return t.trimmed();
}

void appendList(QString& s, const QString& key, const std::vector<AnalysisLabel>& labels,
                std::initializer_list<int> indices) {
    s += "\"" + key + "\": [";
    for (int i : indices) s += entry(labels, i) + ",";
    // Removes the comma after the last entry. With an empty index list it would remove the opening
    // bracket instead, so callers pass at least one index.
    s.chop(1);
    s += "],\n";
}

// Called once per scan; the suffix must differ between calls on the same text, or the object would
// hold duplicate keys.
void appendFeatureLists(QString& s, const std::vector<AnalysisLabel>& labels, const QString& suffix) {
    appendList(s, "threecourt" + suffix, labels, {0, 1, 2});
    appendList(s, "fivepart" + suffix, labels, {3, 4, 5, 6, 7});
    appendList(s, "eyebrow" + suffix, labels, {8, 9, 10, 11, 12});
    appendList(s, "lefteye" + suffix, labels, {13, 14, 15, 16, 17, 35, 36});
    appendList(s, "righteye" + suffix, labels, {18, 19, 20, 21, 22, 37, 38});
    appendList(s, "nose" + suffix, labels, {23, 24, 25, 26, 27, 32, 33, 34});
    appendList(s, "mouth" + suffix, labels, {28, 29, 30, 31});
    s += "\"Eline" + suffix + "\": [0,";
    for (int i = 40; i <= 43; ++i) s += entry(labels, i) + ",";
    // The closing 0 follows the loop's last comma, so nothing is chopped here.
    s += "0],\n";
}

// Only the value is escaped; keys have to be plain literals.
void appendField(QString& s, const QString& key, const QString& value) {
    s += "\"" + key + "\":\"" + jsonStringContents(value) + "\",\n";
}

void appendClient(QString& s, const ReportClientFields& c) {
    appendField(s, "proNum", c.proNum);
    appendField(s, "clientname", c.clientName);
    appendField(s, "modeldate", c.modelDate);
    appendField(s, "counselor", c.counselor);
    appendField(s, "doctor", c.doctor);
    appendField(s, "doctorSuggest", QString());
    appendField(s, "gender", c.gender);
}

void appendPlan(QString& s, const ReportPlanTexts& p) {
    s += "\"EyeSurgery\":\"" + jsonStringContents(p.eye) + "\",\n";
    s += "\"FaceSurgery\":\"" + jsonStringContents(p.face) + "\",\n";
    s += "\"MouthSurgery\":\"" + jsonStringContents(p.mouth) + "\",\n";
    // Last member of the object, so no comma follows; anything appended after it would need one
    // first.
    s += "\"NoseSurgery\":\"" + jsonStringContents(p.nose) + "\"";
}

}  // namespace

QString faceAnalysisReportText(const std::vector<AnalysisLabel>& labels, const ReportClientFields& client,
                               const ReportPlanTexts& plan) {
    QString s = "{\n";
    appendClient(s, client);
    appendFeatureLists(s, labels, QString());
    appendPlan(s, plan);
    s += "\n}";
    return s;
}

QString diffModelsReportText(const std::vector<AnalysisLabel>& current, const std::vector<AnalysisLabel>& second,
                             bool currentIsEarlier, const ReportClientFields& client, const ReportPlanTexts& plan) {
    // References only choose which scan gets which keys. With currentIsEarlier false, the second
    // scan's labels fill the plain keys and the current ones the "-com" keys.
    const std::vector<AnalysisLabel>& earlier = currentIsEarlier ? current : second;
    const std::vector<AnalysisLabel>& later = currentIsEarlier ? second : current;
    QString s = "{\n";
    appendClient(s, client);
    appendFeatureLists(s, earlier, QString());
    appendFeatureLists(s, later, "-com");
    appendPlan(s, plan);
    s += "\n}";
    return s;
}

ReportClientFields reportClientFieldsOfHub(int dateFormat) {
    ReportClientFields c;
    const jsonHubs* hub = jsonHubs::getInstance();
    // Without a hub all fields stay empty, and the report still has every client key with an empty
    // string.
    if (!hub) return c;
    c.proNum = hub->getProjectNum();
    c.clientName = hub->getClientName();
    c.modelDate = hub->getCreateDate(dateFormat);
    c.counselor = hub->getCounselorName();
    c.doctor = hub->getDoctorName();
    // The recorded gender in the user's language; nothing for a scan without a record (the
    // program's working guess for the analysis pictures is no fact about the client).
    const QString gender = hub->record().gender;
    c.gender = gender.isEmpty() ? QString() : userMessageText(gender.toUtf8().constData());
    return c;
}

ReportPlanTexts reportPlanTextsOfCurrentScan() {
    ReportPlanTexts p;
    const jsonHubs* hub = jsonHubs::getInstance();
    if (!hub) return p;
    // The four texts come from the same side file, one read per area.
    const QString path = hub->getJsonPath();
    p.eye = treatmentplan::readPlan(path, treatmentplan::Area::Eye);
    p.face = treatmentplan::readPlan(path, treatmentplan::Area::Face);
    p.mouth = treatmentplan::readPlan(path, treatmentplan::Area::Mouth);
    p.nose = treatmentplan::readPlan(path, treatmentplan::Area::Nose);
    return p;
}
