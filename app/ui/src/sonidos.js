// The interface's sounds, made by the build with sox: notices at the stored `volAvisos`, clicks at
// `volClic`, read at each play.
import aviso from "sonidos/aviso.wav";
import clac from "sonidos/clac.wav";
import enviar from "sonidos/enviar.wav";
import error from "sonidos/error.wav";
import inicio from "sonidos/inicio.wav";
import interruptor from "sonidos/interruptor.wav";
import listo from "sonidos/listo.wav";
import tecla from "sonidos/tecla.wav";
import { leer_preferencias } from "./motor.js";

// The bundler names each file relative to the script, which sits in assets/ beside them; the page
// does not, so each is made absolute from the script's own address.
const junto = (f) => new URL(f, import.meta.url).href;
export const SONIDOS = Object.fromEntries(Object.entries({ aviso, clac, enviar, error, inicio, interruptor, listo, tecla }).map(([n, f]) => [n, junto(f)]));
export const AVISOS = new Set(["inicio", "aviso", "listo", "enviar", "error"]);

// When each notice sound last started, and the latest of them.
const ultimo = new Map();
let ultimoAviso = -Infinity;

// Whether `nombre` plays at `ahora` (ms), noting it when it does: a notice is skipped within 1.5 s
// of the same notice, a click within 100 ms of any notice.
export function toca(nombre, ahora) {
  if (AVISOS.has(nombre)) {
    if (ahora - (ultimo.get(nombre) ?? -Infinity) < 1500) return false;
    ultimo.set(nombre, ahora);
    ultimoAviso = ahora;
    return true;
  }
  return ahora - ultimoAviso >= 100;
}

// `volumen` given: that one (a volume slider's own sound); else the stored preference.
export function sonar(nombre, volumen) {
  if (!SONIDOS[nombre]) return;
  let v = volumen;
  if (v === undefined) {
    const p = leer_preferencias();
    v = AVISOS.has(nombre) ? p.volAvisos ?? 0.8 : p.volClic ?? 0.5;
  }
  v = Number(v);
  if (!(v > 0)) return;
  if (!toca(nombre, performance.now())) return;
  try {
    const a = new Audio(SONIDOS[nombre]);
    a.volume = Math.min(1, v);
    // A failed playback changes nothing for the user; it is noted for whoever looks.
    a.play().catch((e) => console.warn(`sonido ${nombre}: ${e?.message ?? e}`));
  } catch {
    // no audio in this webview
  }
}

// The sound of a click in the main area: its nearest button or switch; small and icon buttons,
// switches and inputs click softly, other buttons key.
export function sonido_de_clic(el) {
  const b = el?.closest?.('button, [role="button"], [role="switch"], [role="radio"], [role="checkbox"], input, select, textarea, label');
  if (!b) return null;
  if (b.matches('input, select, textarea, label, [role="switch"], [role="checkbox"], [role="radio"], .icono, .icono-oro')) return "interruptor";
  const texto = (b.textContent || "").trim();
  if (!texto || b.querySelector("svg") && texto.length <= 2) return "interruptor";
  return "tecla";
}

export function click_sound(el) {
  const s = sonido_de_clic(el);
  if (s) sonar(s);
}
