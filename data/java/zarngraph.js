// The graph applet's stand-in for browsers that run no applets: reads the
// parameters of every ZarnGraph applet element on the page and draws each of
// its data sets as an SVG bar chart below it. The "all others" point of a
// data set is drawn in its own colour.
(function () {
  "use strict";
  var SVG = "http://www.w3.org/2000/svg";

  function params(applet) {
    var map = {};
    var list = applet.getElementsByTagName("param");
    for (var i = 0; i < list.length; i++)
      map[list[i].getAttribute("name")] = list[i].getAttribute("value") || "";
    return map;
  }

  function el(name, attributes, text) {
    var node = document.createElementNS(SVG, name);
    for (var key in attributes) node.setAttribute(key, attributes[key]);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function chart(p, set, width, height) {
    var prefix = set + "_";
    var points = [];
    for (var i = 1; (prefix + i) in p; i++) {
      points.push({
        value: parseFloat(p[prefix + i]) || 0,
        label: p[prefix + i + "_short"] || p[prefix + i + "_label"] || String(i),
        title: p[prefix + i + "_label"] || "",
        others: p[prefix + i + "_allothers"] === "1"
      });
    }
    var svg = el("svg", { width: width, height: height, "class": "vs-graph", "data-dataset": set,
                          viewBox: "0 0 " + width + " " + height });
    var title = p[prefix + "graphtitle"] || "";
    if (p[prefix + "datasettitle"]) title += (title ? " - " : "") + p[prefix + "datasettitle"];
    svg.appendChild(el("text", { x: width / 2, y: 18, "text-anchor": "middle", "font-size": 14,
                                 "font-weight": "bold" }, title));
    var left = 60, right = 10, top = 30, bottom = 60;
    var plotW = width - left - right, plotH = height - top - bottom;
    var max = 0;
    points.forEach(function (pt) { if (pt.value > max) max = pt.value; });
    if (max <= 0) max = 1;
    svg.appendChild(el("line", { x1: left, y1: top + plotH, x2: left + plotW, y2: top + plotH, stroke: "#000" }));
    svg.appendChild(el("line", { x1: left, y1: top, x2: left, y2: top + plotH, stroke: "#000" }));
    svg.appendChild(el("text", { x: left - 4, y: top + 4, "text-anchor": "end", "font-size": 10 }, String(max)));
    svg.appendChild(el("text", { x: left - 4, y: top + plotH, "text-anchor": "end", "font-size": 10 }, "0"));
    svg.appendChild(el("text", { x: 12, y: top + plotH / 2, "font-size": 11, "text-anchor": "middle",
                                 transform: "rotate(-90 12 " + (top + plotH / 2) + ")" }, p[prefix + "yaxis"] || ""));
    svg.appendChild(el("text", { x: left + plotW / 2, y: height - 6, "text-anchor": "middle", "font-size": 11 },
                       p[prefix + "xaxis"] || ""));
    var slot = points.length ? plotW / points.length : plotW;
    points.forEach(function (pt, i) {
      var h = Math.round(pt.value / max * plotH);
      var bar = el("rect", { x: left + i * slot + slot * 0.15, y: top + plotH - h, width: Math.max(1, slot * 0.7),
                             height: h, fill: pt.others ? "#999999" : "#663366",
                             "class": pt.others ? "vs-bar vs-others" : "vs-bar" });
      bar.appendChild(el("title", {}, pt.title + ": " + pt.value));
      svg.appendChild(bar);
      var label = pt.label.length > 12 ? pt.label.substring(0, 11) + "\u2026" : pt.label;
      svg.appendChild(el("text", { x: left + i * slot + slot / 2, y: top + plotH + 14, "text-anchor": "middle",
                                   "font-size": 10 }, label));
    });
    return svg;
  }

  function draw() {
    var applets = document.getElementsByTagName("applet");
    for (var a = 0; a < applets.length; a++) {
      var applet = applets[a];
      var p = params(applet);
      var width = parseInt(applet.getAttribute("width"), 10) || 540;
      var height = parseInt(applet.getAttribute("height"), 10) || 400;
      var sets = parseInt(p.datasets, 10) || 1;
      var box = document.createElement("div");
      box.className = "vs-graphs";
      for (var s = 1; s <= sets; s++) box.appendChild(chart(p, s, width, height));
      applet.parentNode.insertBefore(box, applet.nextSibling);
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", draw);
  else draw();
})();
