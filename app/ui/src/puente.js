// The page's two ways to the shell: `invoke` (a named command with one object of arguments,
// answered once) and `listen` (the shell's events by name). In the window they ride on the
// script-message handler "quelmora", whose reply answers the call, and events arrive through
// `window.__quelmoraEvento(nombre, carga)`. Served by the test bridge they ride on HTTP: a POST to
// "invoke" and the server-sent events of "eventos", both relative to the page.

const oyentes = new Map(); // event name -> Set of handlers

function repartir(nombre, carga) {
  const hs = oyentes.get(nombre);
  if (!hs) return;
  let valor;
  try {
    valor = typeof carga === "string" ? JSON.parse(carga) : carga;
  } catch {
    return;
  }
  for (const h of [...hs]) {
    try {
      h({ event: nombre, payload: valor });
    } catch (e) {
      console.error(e);
    }
  }
}

function nativo() {
  return typeof window !== "undefined" && window.webkit?.messageHandlers?.quelmora;
}

let fuente = null;
function escucharHttp() {
  if (fuente || typeof EventSource === "undefined") return;
  fuente = new EventSource("eventos");
  fuente.onmessage = (m) => {
    let e;
    try {
      e = JSON.parse(m.data);
    } catch {
      return;
    }
    repartir(e.nombre, e.carga);
  };
}

if (typeof window !== "undefined") {
  Object.defineProperty(window, "__quelmoraEvento", { value: repartir, writable: false, configurable: false });
}

// Rejects with the shell's error text.
export async function invoke(comando, args = {}) {
  const n = nativo();
  if (n) {
    const r = await n.postMessage(JSON.stringify({ comando, args }));
    const respuesta = typeof r === "string" ? JSON.parse(r) : r;
    if (!respuesta.ok) throw respuesta.error;
    return respuesta.valor;
  }
  const r = await fetch("invoke", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ comando, args }),
  });
  const respuesta = await r.json();
  if (!respuesta.ok) throw respuesta.error;
  return respuesta.valor;
}

// Resolves to the function that stops listening.
export async function listen(nombre, handler) {
  if (!nativo()) escucharHttp();
  if (!oyentes.has(nombre)) oyentes.set(nombre, new Set());
  oyentes.get(nombre).add(handler);
  if (fuente && fuente.readyState !== 1) {
    await new Promise((ok) => {
      if (fuente.readyState === 1) return ok();
      fuente.addEventListener("open", () => ok(), { once: true });
      setTimeout(ok, 2000);
    });
  }
  return () => {
    const hs = oyentes.get(nombre);
    if (hs) {
      hs.delete(handler);
      if (!hs.size) oyentes.delete(nombre);
    }
  };
}
