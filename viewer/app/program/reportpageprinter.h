#pragma once
// The program's report page printer (built only with the web engine; the comparison backend's
// reportPagePrinter hook). A page is loaded in a web page of its own (no window), with its
// script reading the report material beside it, and then
//   - where the system has printers: the system's print dialog (the default printer chosen);
//     the page is printed on the printer the user accepts there (A4 portrait, 10 mm margins);
//   - where it has none: the page is written as a PDF (A4 portrait) to the path given.
// One page at a time: a request while one is printed is refused. A page that does not load,
// or is not written as a PDF, within kReportPageLimitMs is given up. The outcome goes to ContrastAnalysis::reportPrintDone.
// GUI thread.
void installReportPagePrinter();

constexpr int kReportPageLimitMs = 60000;
