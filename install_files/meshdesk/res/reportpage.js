// The report pages' own script. It reads what the program writes beside a page
// (json/data.json, json/tableTitle.json, img/logo.png, img/capture/, img/SixViews/) and shows
// it. Every value from the files is put in as text (textContent), never as markup; a title
// colour is used only when it has the form #RRGGBB.
(function () {
  "use strict";

  // Per language: the page's own texts, the default title, and the names of the value groups.
  var TEXTS = {
    CN: { client: "客户", proNum: "编号", clientname: "姓名", modeldate: "日期", counselor: "咨询师",
          doctor: "医生", gender: "性别", values: "测量值", before: "术前", after: "术后", views: "六视图",
          pictures: "分析图", plan: "方案", noData: "没有报告数据", title: "颜值规划书",
          groups: { threecourt: "三庭", fivepart: "五眼", eyebrow: "眉眼", lefteye: "左眼", righteye: "右眼",
                    nose: "鼻", mouth: "唇", Eline: "E线" } },
    HK: { client: "客戶", proNum: "編號", clientname: "姓名", modeldate: "日期", counselor: "諮詢師",
          doctor: "醫生", gender: "性別", values: "測量值", before: "術前", after: "術後", views: "六視圖",
          pictures: "分析圖", plan: "方案", noData: "沒有報告數據", title: "顏值規劃書",
          groups: { threecourt: "三庭", fivepart: "五眼", eyebrow: "眉眼", lefteye: "左眼", righteye: "右眼",
                    nose: "鼻", mouth: "唇", Eline: "E線" } },
    US: { client: "Client", proNum: "Number", clientname: "Name", modeldate: "Date", counselor: "Counselor",
          doctor: "Doctor", gender: "Gender", values: "Measurements", before: "Before", after: "After",
          views: "Six views", pictures: "Analysis pictures", plan: "Plan", noData: "No report data",
          title: "Aesthetic plan",
          groups: { threecourt: "Three courts", fivepart: "Five eyes", eyebrow: "Brows and eyes",
                    lefteye: "Left eye", righteye: "Right eye", nose: "Nose", mouth: "Lips", Eline: "E-line" } }
  };
  TEXTS.EDU = TEXTS.CN;
  // The title the program stores until the user sets one: shown in the page's language.
  var STORED_DEFAULT_TITLE = "颜值规划书";

  var GROUPS = ["threecourt", "fivepart", "eyebrow", "lefteye", "righteye", "nose", "mouth", "Eline"];
  // The unit of each value of a group, in list order: lengths in mm, angles in degrees (the
  // last two of each eye, the last three of the nose); the E-line list starts and ends with a
  // literal 0 that is not shown.
  var MM = "mm", DEG = "\u00b0";
  var UNITS = {
    threecourt: [MM, MM, MM], fivepart: [MM, MM, MM, MM, MM], eyebrow: [MM, MM, MM, MM, MM],
    lefteye: [MM, MM, MM, MM, MM, DEG, DEG], righteye: [MM, MM, MM, MM, MM, DEG, DEG],
    nose: [MM, MM, MM, MM, MM, DEG, DEG, DEG], mouth: [MM, MM, MM, MM], Eline: [null, MM, MM, MM, MM, null]
  };
  var PLAN = ["EyeSurgery", "FaceSurgery", "MouthSurgery", "NoseSurgery"];
  var SIX = ["frontview", "up45view", "left90view", "right90view", "left45view", "right45view"];
  var DEFAULT_COLOUR = "#24AEAF";
  var stamp = "?t=" + Date.now();

  // The text of a file beside the page; null when it cannot be read.
  function readText(path) {
    try {
      var request = new XMLHttpRequest();
      request.open("GET", path + stamp, false);
      request.overrideMimeType("text/plain; charset=utf-8");
      request.send(null);
      if ((request.status === 0 || request.status === 200) && request.responseText) return request.responseText;
    } catch (e) { /* missing or unreadable */ }
    return null;
  }

  function readJson(path) {
    var text = readText(path);
    if (text === null) return undefined;
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  function element(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function valueText(value) {
    if (value === null || value === undefined) return "-";
    if (typeof value === "number") return value.toFixed(2);
    return String(value);
  }

  function picture(src, alt) {
    var img = element("img");
    img.src = src + stamp;
    img.alt = alt;
    img.onerror = function () { img.style.visibility = "hidden"; };
    return img;
  }

  function showTitle(texts) {
    var t = readJson("json/tableTitle.json");
    if (t === undefined) t = { tabletitle: STORED_DEFAULT_TITLE, titleColor: DEFAULT_COLOUR };
    if (!t || typeof t !== "object") t = { tabletitle: "", titleColor: "" };
    var title = document.getElementById("title");
    var text = typeof t.tabletitle === "string" ? t.tabletitle : "";
    title.textContent = text === STORED_DEFAULT_TITLE ? texts.title : text;
    var colour = typeof t.titleColor === "string" ? t.titleColor : "";
    if (/^#[0-9A-Fa-f]{6}$/.test(colour)) title.style.color = colour;
    document.title = title.textContent;
  }

  function showClient(data, texts, into) {
    var table = element("table", null, "client");
    ["proNum", "clientname", "modeldate", "counselor", "doctor", "gender"].forEach(function (key) {
      var row = element("tr");
      row.appendChild(element("th", texts[key]));
      var cell = element("td", valueText(data[key]));
      cell.id = "field-" + key;
      row.appendChild(cell);
      table.appendChild(row);
    });
    into.appendChild(table);
  }

  function showValues(data, texts, into, comparison) {
    var table = element("table", null, "values");
    GROUPS.forEach(function (group) {
      var lists = comparison ? [[texts.before, data[group]], [texts.after, data[group + "-com"]]] : [["", data[group]]];
      lists.forEach(function (pair) {
        var row = element("tr");
        row.appendChild(element("th", texts.groups[group] + (pair[0] ? " " + pair[0] : "")));
        var values = Array.isArray(pair[1]) ? pair[1] : [];
        var shown = [];
        values.forEach(function (value, i) {
          var unit = UNITS[group][i];
          if (unit === null) return;
          var text = valueText(value);
          shown.push(unit && text !== "-" ? text + (unit === DEG ? unit : " " + unit) : text);
        });
        row.appendChild(element("td", shown.join("  ")));
        table.appendChild(row);
      });
    });
    into.appendChild(table);
  }

  function showPlan(data, texts, into) {
    var list = element("div", null, "plan");
    PLAN.forEach(function (key) {
      if (typeof data[key] === "string" && data[key] !== "") list.appendChild(element("p", data[key]));
    });
    if (list.childNodes.length) {
      into.appendChild(element("h2", texts.plan));
      into.appendChild(list);
    }
  }

  function showAnalysisPictures(texts, into) {
    into.appendChild(element("h2", texts.pictures));
    var grid = element("div", null, "pictures");
    ["threecourt", "fivepart", "eyebrow", "lefteye", "righteye", "nose", "mouth", "eline"].forEach(function (name) {
      grid.appendChild(picture("img/capture/capture_" + name + ".png", name));
    });
    into.appendChild(grid);
  }

  // Before beside after.
  function showComparisonPictures(texts, into) {
    into.appendChild(element("h2", texts.pictures));
    var pairs = element("div", null, "pairs");
    into.appendChild(pairs);
    ["threecourt", "fivepart", "eyebrow", "lefteye", "righteye", "nose", "mouth", "eline"].forEach(function (name) {
      var row = element("div", null, "pair");
      row.appendChild(picture("img/capture/before-" + name + ".png", texts.before + " " + name));
      row.appendChild(picture("img/capture/after-" + name + ".png", texts.after + " " + name));
      pairs.appendChild(row);
    });
    into.appendChild(element("h2", texts.views));
    var views = element("div", null, "pairs");
    into.appendChild(views);
    SIX.forEach(function (view) {
      var row = element("div", null, "pair six");
      row.appendChild(picture("img/SixViews/before_" + view + ".png", texts.before + " " + view));
      row.appendChild(picture("img/SixViews/after_" + view + ".png", texts.after + " " + view));
      views.appendChild(row);
    });
  }

  function build() {
    var body = document.body;
    var texts = TEXTS[body.getAttribute("data-lang")] || TEXTS.CN;
    var comparison = body.getAttribute("data-report") === "comparison";
    document.getElementById("logo").appendChild(picture("img/logo.png", ""));
    showTitle(texts);
    var content = document.getElementById("content");
    if (comparison) showComparisonPictures(texts, content); else showAnalysisPictures(texts, content);
    var data = readJson("json/data.json");
    if (!data || typeof data !== "object") {
      content.appendChild(element("p", texts.noData, "nodata"));
    } else {
      content.appendChild(element("h2", texts.client));
      showClient(data, texts, content);
      content.appendChild(element("h2", texts.values));
      showValues(data, texts, content, comparison);
      showPlan(data, texts, content);
    }
    body.setAttribute("data-ready", "1");
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build); else build();
})();
