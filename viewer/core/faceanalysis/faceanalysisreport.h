#pragma once
// The report text of the facial analysis: one JSON object with the client fields of the
// current scan, the feature lists read from the analysis labels of a slot, and the four
// treatment-plan texts. Written line by line in a fixed layout that the report pages read:
//   "threecourt" labels 0-2, "fivepart" 3-7, "eyebrow" 8-12, "lefteye" 13-17, 35, 36,
//   "righteye" 18-22, 37, 38, "nose" 23-27, 32, 33, 34, "mouth" 28-31,
//   "Eline" 0, labels 40-43, 0.
// A label that is missing (the E-line labels 40-43 exist only after the E-line step) or
// whose text is not a finite number is written as null, so the text always parses.
// Client fields and plan texts are written as escaped JSON strings.
#include "faceanalysisbuffers.h"

#include <QString>

#include <vector>

struct ReportClientFields {
    QString proNum;
    QString clientName;
    QString modelDate;   // as it is to appear
    QString counselor;
    QString doctor;
    QString gender;      // the recorded gender in the user's language; empty without a record
};

struct ReportPlanTexts {
    QString eye;
    QString face;
    QString mouth;
    QString nose;
};

// The report of one scan (labels of its slot).
QString faceAnalysisReportText(const std::vector<AnalysisLabel>& labels, const ReportClientFields& client,
                               const ReportPlanTexts& plan);
// The comparison report of the current scan (slot 0) and the second scan (slot 1): plain
// keys from the earlier scan, "-com" keys from the later one.
QString diffModelsReportText(const std::vector<AnalysisLabel>& current, const std::vector<AnalysisLabel>& second,
                             bool currentIsEarlier, const ReportClientFields& client, const ReportPlanTexts& plan);

// Contents of a JSON string for `text` (quotes, backslashes and control characters
// escaped; no surrounding quotes).
QString jsonStringContents(const QString& text);

// Client fields of the hub's current scan; dateFormat as jsonHubs::getCreateDate.
ReportClientFields reportClientFieldsOfHub(int dateFormat);
// The "Plan" texts EyeSurgery, FaceSurgery, MouthSurgery, NoseSurgery of the current
// scan's side file (empty texts when the file or a member is missing).
ReportPlanTexts reportPlanTextsOfCurrentScan();
