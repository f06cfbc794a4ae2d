// The work page: the tasks of a day or a week, from each complete "work" message.
(function () {
  "use strict";
  var UI = null;
  var last = { days: [], week: false, appIcons: {}, recording: false, status: "", error: "" };

  function post(type, fields) { window.Orvanel.post(type, fields); }

  function dayTitle(start) {
    if (typeof start !== "number" || !isFinite(start)) return "";
    return new Date(start * 1000).toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "long" });
  }

  function render() {
    var week = last.week === true;
    document.body.dataset.view = week ? "week" : "day";
    document.getElementById("dayMode").className = week ? "" : "selected";
    document.getElementById("weekMode").className = week ? "selected" : "";
    var status = document.getElementById("status");
    status.textContent = UI.text(last.status);
    status.className = last.recording === true ? "recording" : "muted";
    var error = document.getElementById("error");
    error.textContent = UI.text(last.error);
    error.hidden = !UI.text(last.error);
    var days = Array.isArray(last.days) ? last.days : [];
    var icons = last.appIcons && typeof last.appIcons === "object" ? last.appIcons : {};
    document.getElementById("range").textContent = days.length ? dayTitle(days[0].start) : "";
    var main = document.getElementById("days");
    UI.clear(main);
    days.forEach(function (day) {
      if (!day || typeof day !== "object") return;
      var section = UI.el("section", "day");
      var head = UI.el("h2", "", dayTitle(day.start));
      head.appendChild(UI.el("span", "muted", UI.duration(day.seconds)));
      section.appendChild(head);
      var tasks = Array.isArray(day.tasks) ? day.tasks : [];
      var longest = 1;
      tasks.forEach(function (task) { if (task && typeof task.seconds === "number") longest = Math.max(longest, task.seconds); });
      tasks.forEach(function (task) {
        if (!task || typeof task !== "object") return;
        var row = UI.el("div", "task");
        var icon = UI.imageURL(icons[task.app]);
        if (icon) {
          var img = document.createElement("img");
          img.src = icon;
          img.alt = "";
          row.appendChild(img);
        }
        var title = UI.el("span", "title", UI.text(task.title));
        var app = UI.el("span", "muted", UI.text(task.app));
        var time = UI.el("span", "", UI.duration(task.seconds));
        var bar = UI.el("div", "bar");
        bar.style.width = Math.max(4, Math.round(((typeof task.seconds === "number" ? task.seconds : 0) / longest) * 120)) + "px";
        row.appendChild(title);
        row.appendChild(app);
        row.appendChild(bar);
        row.appendChild(time);
        section.appendChild(row);
      });
      if (typeof day.otherSeconds === "number" && day.otherSeconds > 0) {
        section.appendChild(UI.el("p", "muted", "Other: " + UI.duration(day.otherSeconds)));
      }
      if (!tasks.length) section.appendChild(UI.el("p", "muted", "Nothing recorded."));
      main.appendChild(section);
    });
  }

  window.OrvanelPage = {
    start: function () {
      UI = window.OrvanelUI;
      document.getElementById("dayMode").addEventListener("click", function () { post("range", { week: false }); });
      document.getElementById("weekMode").addEventListener("click", function () { post("range", { week: true }); });
      document.getElementById("previous").addEventListener("click", function () { post("move", { offset: -1 }); });
      document.getElementById("next").addEventListener("click", function () { post("move", { offset: 1 }); });
      document.getElementById("today").addEventListener("click", function () { post("today"); });
      document.getElementById("timeline").addEventListener("click", function () { post("timeline"); });
      window.Orvanel.onMessage(function (message) {
        if (message.type !== "work") return;
        last = message;
        render();
      });
      render();
    }
  };
})();
