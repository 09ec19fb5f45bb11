// The page side of the bridge, run in every document before its own script: PageHost adds it
// after the web channel's client, both inside a function of their own, and fills in the two names
// in capitals (the global functions to define as [name, role] pairs, and the web channel's name of
// the bridge object).
//
// Values cross as JSON: strings, booleans, finite numbers and null as themselves; {"$u":1}
// undefined, {"$d":"NaN"} non-finite numbers, {"$f":id} a function kept in this document's table,
// {"$o":{...}} a plain object.
var token = Math.random().toString(36).slice(2) + Date.now().toString(36);
var fns = {}, fnIds = new Map(), nextFn = 1, nextCall = 1;
var bridge = null, queue = [], queries = {}, collecting = null;
// A page function's handle for the native side (collect: where the query keeps its own).
function handle(f, collect) {
  var id = fnIds.get(f);
  if (!id) { id = nextFn++; fnIds.set(f, id); fns[id] = f; }
  if (collect) collect.push(id);
  return id;
}
function enc(v, depth) {
  if (v === undefined) return {"$u": 1};
  if (v === null) return null;
  var t = typeof v;
  if (t === 'boolean' || t === 'string') return v;
  if (t === 'number') return isFinite(v) ? v : {"$d": String(v)};
  if (t === 'function') return {"$f": handle(v, collecting)};
  if (depth > 64) return {"$u": 1};
  if (Array.isArray(v)) return v.map(function (x) { return enc(x, depth + 1); });
  if (t === 'object') {
    var o = {};
    Object.keys(v).forEach(function (k) { o[k] = enc(v[k], depth + 1); });
    return {"$o": o};
  }
  return {"$u": 1};
}
function dec(v) {
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) return v.map(dec);
  if ('$u' in v) return undefined;
  if ('$f' in v) return fns[v['$f']];
  if ('$d' in v) return Number(v['$d']);
  if ('$o' in v) {
    var o = {}, src = v['$o'];
    Object.keys(src).forEach(function (k) { o[k] = dec(src[k]); });
    return o;
  }
  return undefined;
}
function forget(ids) {
  ids.forEach(function (id) {
    var f = fns[id];
    if (f) { fnIds.delete(f); delete fns[id]; }
  });
}
function dropQuery(id) {
  var ids = queries[id];
  delete queries[id];
  if (ids) forget(ids);
}
function run(id, args) {
  var f = fns[id];
  if (typeof f !== 'function') return;
  try { f.apply(null, args.map(dec)); } catch (e) { console.error(e); }
}
// The native side's function calls that completed with a call of ours come as its reply.
function replied(text) {
  if (text) JSON.parse(text).forEach(function (c) { run(c[0], c[1]); });
}
function deliver(call) {
  if (bridge) call();
  else queue.push(call);
}
function send(name, callId, args, collect) {
  collecting = collect;
  var encoded;
  try { encoded = args.map(function (a) { return enc(a, 0); }); } finally { collecting = null; }
  deliver(function () { bridge.call(token, name, callId, encoded, replied); });
}
// A query travels flat: its text, whether it is persistent, and handles of its callbacks,
// which stay known until its last possible answer (the first answer of a one-shot query, a
// failure, or its cancellation).
function query(name, id, o) {
  var ids = [], request = o.request, persistent = !!o.persistent, s = o.onSuccess, fl = o.onFailure;
  queries[id] = ids;
  var ok = typeof s !== 'function' ? 0 : handle(function () {
    if (!persistent) dropQuery(id);
    return s.apply(null, arguments);
  }, ids);
  var bad = typeof fl !== 'function' ? 0 : handle(function () {
    dropQuery(id);
    return fl.apply(null, arguments);
  }, ids);
  deliver(function () { bridge.query(token, name, id, request, persistent, ok, bad, replied); });
}
// The checks of the native query functions, made here because the page gets its answer
// (the query id, or the exception) at once; a refused call uses no id.
function checkQuery(args) {
  var o = args[0];
  if (args.length !== 1 || o === null || typeof o !== 'object' || Array.isArray(o))
    throw new Error("Invalid arguments; expecting a single object");
  if (typeof o.request !== 'string')
    throw new Error("Invalid arguments; object member 'request' is required and must be a string");
  if ((o.onSuccess !== undefined && typeof o.onSuccess !== 'function') ||
      (o.onFailure !== undefined && typeof o.onFailure !== 'function'))
    throw new Error("Invalid arguments; 'onSuccess' and 'onFailure' must be functions");
  if (o.persistent !== undefined && typeof o.persistent !== 'boolean')
    throw new Error("Invalid arguments; 'persistent' must be a boolean");
}
function checkCancel(args) {
  var id = args[0];
  if (args.length !== 1 || typeof id !== 'number' || (id | 0) !== id)
    throw new Error("Invalid arguments; expecting a single integer");
}
function define(name, role) {
  var f = function () {
    var args = Array.prototype.slice.call(arguments);
    if (role === 1) {
      checkQuery(args);
      var id = nextCall++;
      query(name, id, args[0]);
      return id;
    }
    if (role === 2) {
      checkCancel(args);
      var pending = args[0] in queries;
      send(name, 0, args, null);
      dropQuery(args[0]);
      return pending;
    }
    send(name, 0, args, null);
    return undefined;
  };
  try {
    Object.defineProperty(window, name, {value: f, writable: true, configurable: true, enumerable: false});
  } catch (e) {
    window[name] = f;
  }
}
FUNCTIONS.forEach(function (f) { define(f[0], f[1]); });
if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
new QWebChannel(qt.webChannelTransport, function (channel) {
  // The bridge has no properties: a client that reports itself idle only makes the native side
  // poll for property updates every 50 ms for as long as the page lives.
  var exec = channel.exec;
  channel.exec = function (data, callback) {
    if (data && data.type === QWebChannelMessageTypes.idle) return;
    exec(data, callback);
  };
  bridge = channel.objects.BRIDGE;
  // Handle 0: calls that did not fit the reply of the page's call, sent ahead of it.
  bridge.invoke.connect(function (t, id, args) {
    if (t !== token) return;
    if (id) run(id, JSON.parse(args));
    else replied(args);
  });
  bridge.define.connect(function (t, name, role) { if (t === token && !(name in window)) define(name, role); });
  bridge.contextCreated(token, location.href);
  var q = queue;
  queue = null;
  q.forEach(function (c) { c(); });
});
