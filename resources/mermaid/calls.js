// Runs in the diagram page's own world, before the page's scripts. Gives the page its
// "viewState" message handler and answers the program's calls: the program runs
// __quorrixCall(id, name, args, token); the named page function's answer (awaited when it is a
// promise) is posted, with the call's token, to the bridge, which lives in a world of its own
// that the page's scripts cannot reach and carries it to the program. The functions called are
// the ones the page served first, kept here: a script that later replaces window.getSVG, say,
// changes nothing the program is answered with.
//
// Everything of the language's own that this script calls is taken now, before any script of the
// page's has run: calls made through the page's Function.prototype.apply or
// Promise.prototype.then would hand a script that replaced them the answer to forge, and the
// genuine token to carry it.
(function () {
  "use strict";
  var TAG = "quorrix-bridge";
  var apply = Reflect.apply;
  var keys = Object.keys;
  var create = Object.create;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var NativePromise = Promise;
  var resolved = Promise.resolve;
  var then = Promise.prototype.then;
  var post = window.postMessage;
  var ErrorType = Error;
  var text = String;

  function send(message) {
    apply(post, window, [message, "*"]);
  }
  var viewState = freeze({
    postMessage: function (body) {
      if (typeof body === "number") send({ tag: TAG, kind: "state", body: body });
    }
  });
  defineProperty(window, "messageHandlers", {
    value: freeze({ viewState: viewState }), writable: false, configurable: false
  });
  function describe(error) {
    try {
      if (error && typeof error.message === "string" && error.message) return error.message;
      return text(error);
    } catch (failure) {
      return "The diagram page failed.";
    }
  }
  // A promise of this world's own making whose reactions no script of the page's can reach: the
  // engine looks up its "constructor" to make the promise a reaction gives back.
  function ownPromise(value) {
    var promise = apply(resolved, NativePromise, [value]);
    defineProperty(promise, "constructor", { value: undefined });
    return promise;
  }
  var served = null;
  defineProperty(window, "__quorrixServe", {
    value: function (functions) {
      if (served || !functions || typeof functions !== "object") return;
      served = create(null);
      var names = keys(functions);
      for (var i = 0; i < names.length; i++) {
        if (typeof functions[names[i]] === "function") served[names[i]] = functions[names[i]];
      }
      freeze(served);
    },
    writable: false, configurable: false
  });
  defineProperty(window, "__quorrixCall", {
    value: function (id, name, args, token) {
      var answered = false;
      function answer(ok, value) {
        if (answered) return;
        answered = true;
        try {
          send({ tag: TAG, kind: "reply", id: id, token: token, ok: ok, value: value === undefined ? null : value });
        } catch (error) {
          // An answer that cannot cross (a function, say) is a failure of its own.
          send({ tag: TAG, kind: "reply", id: id, token: token, ok: false, value: describe(error) });
        }
      }
      function fail(error) {
        answer(false, describe(error));
      }
      // Run once this call has returned, as the program's statement expects.
      apply(then, ownPromise(undefined), [function () {
        try {
          var f = served ? served[name] : undefined;
          if (typeof f !== "function") throw new ErrorType("The diagram page has no " + name + ".");
          var value = apply(f, null, args);
          if (value instanceof NativePromise) apply(then, value, [function (v) { answer(true, v); }, fail]);
          else answer(true, value);
        } catch (error) {
          fail(error);
        }
      }]);
    },
    writable: false, configurable: false
  });
})();
