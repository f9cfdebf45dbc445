// A recording stand-in for the shell's engine commands, answering with events the real engine
// wrote (tests/registros, made by grabar.sh), and a clock whose timers the test fires by hand.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const registros = path.join(path.dirname(fileURLToPath(import.meta.url)), "registros");

export function registro(nombre) {
  return fs.readFileSync(path.join(registros, `${nombre}.ndjson`), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

// The `resultado` of a record with some fields changed.
export function con_resultado(nombre, cambios) {
  return registro(nombre).map((e) => (e.tipo === "resultado" ? { ...e, ...cambios } : e));
}

// `respuestas`: command word -> answers taken in turn (the last repeats); an answer is a record
// name, a list of events, a function of the words, or an Error to throw.
export function doble_motor(respuestas = {}) {
  const llamadas = [];
  const trabajos = new Map();
  const usadas = {};
  const responder = async (palabras) => {
    const lista = respuestas[palabras[0]];
    if (!lista) throw new Error(`sin respuesta para ${palabras[0]}`);
    const n = (usadas[palabras[0]] = (usadas[palabras[0]] || 0) + 1);
    let r = lista[Math.min(n, lista.length) - 1];
    if (typeof r === "function") r = await r(palabras);
    if (r instanceof Error) throw r;
    return typeof r === "string" ? registro(r) : r;
  };
  return {
    llamadas,
    trabajos,
    consultar: (palabras) => {
      llamadas.push(palabras);
      return responder(palabras);
    },
    iniciar: async (id, palabras, handler, potencia) => {
      llamadas.push(palabras);
      if (respuestas.iniciar_falla) throw new Error("No such file or directory (os error 2)");
      const t = { id, palabras, handler, potencia, dejado: false, ordenes: [] };
      trabajos.set(id, t);
      return () => (t.dejado = true);
    },
    // A job marked `cerrado` has left the shell, which then refuses orders for it.
    controlar: async (id, orden) => {
      if (trabajos.get(id)?.cerrado) throw new Error("no hay un trabajo con ese id");
      trabajos.get(id)?.ordenes.push(orden);
    },
    // Feeds a job its events; resolves after the end's follow-ups have run.
    async emitir(id, eventos) {
      const t = trabajos.get(id);
      for (const e of typeof eventos === "string" ? registro(eventos) : eventos) t.handler(e);
      await espera();
    },
    comandos: (palabra) => llamadas.filter((p) => p[0] === palabra),
  };
}

// Lets pending promise chains run.
export const espera = () => new Promise((ok) => setImmediate(ok));

export function reloj(inicio = 1_000_000) {
  const r = {
    t: inicio,
    timers: [],
    ahora: () => r.t,
    programar: (f, ms) => {
      const h = { f, ms };
      r.timers.push(h);
      return h;
    },
    desprogramar: (h) => (r.timers = r.timers.filter((x) => x !== h)),
    // Runs the next timer after moving the time on; resolves to its delay.
    async disparar() {
      const h = r.timers.shift();
      if (!h) return null;
      r.t += h.ms;
      await h.f();
      await espera();
      return h.ms;
    },
  };
  return r;
}
