// The offline map shared by the three provider pages: markers, their
// headings and tracks, the path and the centre, drawn on a local canvas
// with a coordinate grid and a scale. The program calls the page functions
// below with string arguments; the page calls back through "bridge".
"use strict";

var bridge = null;
var map = {
  markers: {},        // index -> {lon, lat, heading, visible, path, track: [[lon, lat]]}
  paths: {},          // index -> [[lon, lat]]
  center: null,       // [lon, lat] set by setCenter
  centerObj: -1,      // marker the view follows while centring is on
  centerOn: false,
  view: null          // what was drawn last: {lon, lat, mpp}
};

var kMetresPerDegreeLat = 110574;
var kMetresPerDegreeLon = 111320;  // at the equator
var kMinSpan = 400;                // metres across the shorter side at least

function num(text) { return parseFloat(text); }
function idx(text) { return parseInt(text, 10); }

// Page functions -------------------------------------------------------

function setMarker(x, y, nIndex, bPath) {
  var lon = num(x), lat = num(y);
  map.markers[idx(nIndex)] = {lon: lon, lat: lat, heading: 0, visible: true,
                              path: idx(bPath) !== 0, track: [[lon, lat]]};
  draw();
  return "setMarker " + nIndex;
}

function moveMarker(x, y, nIndex) {
  var m = map.markers[idx(nIndex)];
  if (!m)
    return "no marker " + nIndex;
  m.lon = num(x);
  m.lat = num(y);
  if (m.path)
    m.track.push([m.lon, m.lat]);
  draw();
  return "moveMarker " + nIndex;
}

function reSetMarker(nIndex) {
  var m = map.markers[idx(nIndex)];
  if (m) {
    m.visible = false;
    m.track = [];
  }
  draw();
}

function showMarker(nIndex) {
  var m = map.markers[idx(nIndex)];
  if (m)
    m.visible = true;
  draw();
}

function setCenterObj(nIndex) {
  map.centerObj = idx(nIndex);
  draw();
}

function setCenter(x, y) {
  var lon = num(x), lat = num(y);
  if (isFinite(lon) && isFinite(lat))
    map.center = [lon, lat];
  draw();
}

function setCenterOnEnable(nEnable) {
  map.centerOn = idx(nEnable) !== 0;
  draw();
}

function setMarkerIcon(nIndex, nDirection) {
  var m = map.markers[idx(nIndex)];
  if (!m)
    return "no marker " + nIndex;
  m.heading = num(nDirection);
  draw();
  return "setMarkerIcon " + nIndex;
}

function pushPathPoint(nIndex, x, y) {
  var i = idx(nIndex);
  if (!map.paths[i])
    map.paths[i] = [];
  map.paths[i].push([num(x), num(y)]);
  draw();
}

function resetPath(nIndex) {
  delete map.paths[idx(nIndex)];
  draw();
}

// No address service offline: the answer names the position.
function getAddress(nIndex, x, y) {
  var lon = num(x), lat = num(y);
  var text = Math.abs(lat).toFixed(5) + (lat < 0 ? " S, " : " N, ") +
             Math.abs(lon).toFixed(5) + (lon < 0 ? " W" : " E");
  if (bridge)
    bridge.setAddress(idx(nIndex), text);
}

// What the page holds, for tests.
function mapState() {
  return JSON.stringify({markers: map.markers, paths: map.paths, center: map.center,
                         centerObj: map.centerObj, centerOn: map.centerOn, view: map.view});
}

// Drawing --------------------------------------------------------------

function visiblePoints() {
  var points = [];
  Object.keys(map.markers).forEach(function (k) {
    var m = map.markers[k];
    if (!m.visible)
      return;
    points.push([m.lon, m.lat]);
    m.track.forEach(function (p) { points.push(p); });
  });
  Object.keys(map.paths).forEach(function (k) {
    map.paths[k].forEach(function (p) { points.push(p); });
  });
  return points.filter(function (p) { return isFinite(p[0]) && isFinite(p[1]); });
}

// The centre and metres per pixel that show every point.
function chooseView(width, height) {
  var points = visiblePoints();
  var followed = map.markers[map.centerObj >= 0 ? map.centerObj : 0];
  var center = null;
  if (map.centerOn && followed && followed.visible)
    center = [followed.lon, followed.lat];
  else if (map.center && (points.length === 0 || near(map.center, points)))
    center = map.center;
  if (points.length === 0)
    return center ? {lon: center[0], lat: center[1], mpp: kMinSpan / Math.min(width, height)} : null;
  var west = Infinity, east = -Infinity, south = Infinity, north = -Infinity;
  points.forEach(function (p) {
    west = Math.min(west, p[0]); east = Math.max(east, p[0]);
    south = Math.min(south, p[1]); north = Math.max(north, p[1]);
  });
  if (!center)
    center = [(west + east) / 2, (south + north) / 2];
  var cosLat = Math.cos(center[1] * Math.PI / 180);
  var halfX = Math.max(Math.abs(east - center[0]), Math.abs(center[0] - west)) * kMetresPerDegreeLon * cosLat;
  var halfY = Math.max(Math.abs(north - center[1]), Math.abs(center[1] - south)) * kMetresPerDegreeLat;
  var mpp = Math.max(2 * halfX / (width * 0.8), 2 * halfY / (height * 0.8), kMinSpan / Math.min(width, height));
  return {lon: center[0], lat: center[1], mpp: mpp};
}

// A centre far from every point (such as 0,0 before the first fix) is not used.
function near(c, points) {
  return points.some(function (p) { return Math.abs(p[0] - c[0]) < 0.5 && Math.abs(p[1] - c[1]) < 0.5; });
}

function project(view, width, height, lon, lat) {
  var cosLat = Math.cos(view.lat * Math.PI / 180);
  return [width / 2 + (lon - view.lon) * kMetresPerDegreeLon * cosLat / view.mpp,
          height / 2 - (lat - view.lat) * kMetresPerDegreeLat / view.mpp];
}

function niceStep(target, steps) {
  for (var i = 0; i < steps.length; ++i)
    if (steps[i] >= target)
      return steps[i];
  return steps[steps.length - 1];
}

function drawGrid(ctx, view, width, height) {
  var cosLat = Math.cos(view.lat * Math.PI / 180);
  var degPerPxLon = view.mpp / (kMetresPerDegreeLon * cosLat);
  var degPerPxLat = view.mpp / kMetresPerDegreeLat;
  var steps = [0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 45];
  var step = niceStep(110 * Math.max(degPerPxLon, degPerPxLat), steps);
  var decimals = Math.max(0, Math.ceil(-Math.log10(step)));
  var west = view.lon - width / 2 * degPerPxLon, east = view.lon + width / 2 * degPerPxLon;
  var south = view.lat - height / 2 * degPerPxLat, north = view.lat + height / 2 * degPerPxLat;
  ctx.strokeStyle = "#c9cdbf";
  ctx.lineWidth = 1;
  ctx.fillStyle = "#595e4f";
  ctx.font = "11px sans-serif";
  for (var lon = Math.ceil(west / step) * step; lon <= east; lon += step) {
    var x = Math.round(project(view, width, height, lon, view.lat)[0]) + 0.5;
    ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, height); ctx.stroke();
    ctx.fillText(lon.toFixed(decimals), x + 3, height - 6);
  }
  for (var lat = Math.ceil(south / step) * step; lat <= north; lat += step) {
    var y = Math.round(project(view, width, height, view.lon, lat)[1]) + 0.5;
    ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(width, y); ctx.stroke();
    ctx.fillText(lat.toFixed(decimals), 4, y - 3);
  }
}

function drawScale(ctx, view, width, height) {
  var lengths = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000,
                 100000, 200000, 500000, 1000000];
  var metres = niceStep(width / 5 * view.mpp, lengths);
  var px = metres / view.mpp;
  var x0 = width - px - 20, y0 = height - 24;
  ctx.fillStyle = "rgba(255,255,255,0.8)";
  ctx.fillRect(x0 - 8, y0 - 20, px + 16, 30);
  ctx.strokeStyle = "#202020";
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.moveTo(x0, y0 - 6); ctx.lineTo(x0, y0); ctx.lineTo(x0 + px, y0); ctx.lineTo(x0 + px, y0 - 6);
  ctx.stroke();
  ctx.fillStyle = "#202020";
  ctx.font = "12px sans-serif";
  ctx.textAlign = "center";
  ctx.fillText(metres >= 1000 ? metres / 1000 + " km" : metres + " m", x0 + px / 2, y0 - 8);
  ctx.textAlign = "left";
}

function drawLine(ctx, view, width, height, points, colour, lineWidth) {
  if (points.length < 2)
    return;
  ctx.strokeStyle = colour;
  ctx.lineWidth = lineWidth;
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  ctx.beginPath();
  points.forEach(function (p, i) {
    var q = project(view, width, height, p[0], p[1]);
    if (i === 0) ctx.moveTo(q[0], q[1]); else ctx.lineTo(q[0], q[1]);
  });
  ctx.stroke();
}

function drawMarker(ctx, view, width, height, index, m) {
  var q = project(view, width, height, m.lon, m.lat);
  ctx.save();
  ctx.translate(q[0], q[1]);
  ctx.fillStyle = "#1e78dc";
  ctx.strokeStyle = "#ffffff";
  ctx.lineWidth = 2;
  ctx.beginPath(); ctx.arc(0, 0, 13, 0, 2 * Math.PI); ctx.fill(); ctx.stroke();
  ctx.rotate((isFinite(m.heading) ? m.heading : 0) * Math.PI / 180);
  ctx.fillStyle = "#ffffff";
  ctx.beginPath();
  ctx.moveTo(0, -10); ctx.lineTo(7, 8); ctx.lineTo(0, 4); ctx.lineTo(-7, 8);
  ctx.closePath(); ctx.fill();
  ctx.restore();
  ctx.fillStyle = "#103060";
  ctx.font = "bold 12px sans-serif";
  ctx.fillText(String(index), q[0] + 16, q[1] - 10);
}

function draw() {
  var canvas = document.getElementById("map");
  if (!canvas)
    return;
  var width = canvas.clientWidth, height = canvas.clientHeight;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  var ctx = canvas.getContext("2d");
  ctx.fillStyle = "#eef0e8";
  ctx.fillRect(0, 0, width, height);
  var view = chooseView(width, height);
  map.view = view;
  if (view) {
    drawGrid(ctx, view, width, height);
    Object.keys(map.paths).forEach(function (k) {
      drawLine(ctx, view, width, height, map.paths[k], "#f08a00", 4);
    });
    Object.keys(map.markers).forEach(function (k) {
      var m = map.markers[k];
      if (m.visible && m.path)
        drawLine(ctx, view, width, height, m.track, "#d0342c", 3);
    });
    Object.keys(map.markers).forEach(function (k) {
      if (map.markers[k].visible)
        drawMarker(ctx, view, width, height, k, map.markers[k]);
    });
    drawScale(ctx, view, width, height);
  }
  ctx.fillStyle = "rgba(255,255,255,0.8)";
  ctx.fillRect(0, 0, width, 20);
  ctx.fillStyle = "#404040";
  ctx.font = "12px sans-serif";
  ctx.fillText(document.body.dataset.provider + " - offline map", 6, 14);
}

// Start-up -------------------------------------------------------------

window.addEventListener("resize", draw);
window.addEventListener("load", function () {
  draw();
  if (typeof QWebChannel === "undefined" || typeof qt === "undefined")
    return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    if (bridge)
      bridge.loadFailed(0);
  });
});
