// Keeping the microphone recording in step with the picture: when to (re)start the audio element,
// where to seek, and the lead each kind of start needs, learned from the drift seen after it.

export const estadoMic = () => ({
  adelanto: { salto: 0.45, callado: 0.35, carga: 0.8 },
  asentado: 0, aprender: null, fuera: 0, desde: Infinity, tramo: null, ahora: null, esperado: null,
});

const ADELANTO_MAX = 1.5;
const mismoAudioOtroDesfase = (x, y) => x && y && x.a === y.a && x.ruta === y.ruta && x.o !== y.o;

// Actions for the audio element: {parar, src, ir, tocar}; `audio` is {t, pausado, listo, src}.
export function seguirMic(e, siguiendo, tramo, url, objetivo, audio, ahora, tol) {
  const c = e.ahora === null ? 0 : ahora - e.ahora;
  const previo = e.esperado;
  const tramoPrevio = e.tramo;
  e.desde += c;
  e.asentado += c;
  e.ahora = ahora;
  e.esperado = siguiendo ? objetivo : null;
  e.tramo = tramo;
  if (!siguiendo) {
    e.fuera = 0;
    return audio.pausado ? {} : { parar: true };
  }
  const arrancar = (k, extra = {}) => {
    e.aprender = k;
    e.asentado = 0;
    e.fuera = 0;
    e.desde = 0;
    return { ...extra, ir: objetivo + e.adelanto[k], tocar: true };
  };
  if (audio.src !== url) return arrancar('carga', { src: url });
  if (audio.pausado) return arrancar('callado');
  if (mismoAudioOtroDesfase(tramoPrevio, tramo) || (previo !== null && Math.abs(objetivo - (previo + c)) > tol))
    return arrancar('salto');
  if (!audio.listo || e.asentado < 1) return {};
  const f = audio.t - objetivo + 0.03;
  if (e.aprender) {
    const k = e.aprender;
    const nuevo = e.adelanto[k] - (Math.abs(f) > 2 * tol ? f : f / 2);
    e.adelanto[k] = Math.min(ADELANTO_MAX, Math.max(0, nuevo));
    e.aprender = null;
  }
  e.fuera = Math.abs(f) > tol ? e.fuera + c : 0;
  if (e.fuera >= 0.5 && e.desde >= 2) return arrancar('salto');
  return {};
}
