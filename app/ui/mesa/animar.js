// The controls moved to a target over 450 ms with ease-in-out, recalculating the cut at every
// frame; the fragments-per-video and the cap keep their values until the end, then jump.

export const DURACION_ANIMACION = 450;
const SALTAN = new Set(['frag', 'cont']);

export const suave = (t) => (t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) ** 2 / 2);

// The controls at fraction t (0 to 1) of the way.
export function pasoControles(desde, hasta, t) {
  if (t >= 1) return { ...desde, ...hasta };
  const e = suave(Math.max(0, t));
  const r = { ...desde };
  for (const k of Object.keys(hasta)) {
    if (SALTAN.has(k) || !Number.isFinite(desde[k]) || !Number.isFinite(hasta[k])) continue;
    r[k] = desde[k] + (hasta[k] - desde[k]) * e;
  }
  return r;
}

// Starts the animation of model `m`'s controls to `objetivo`; a newer one stops this one where it
// is. Returns {parar, terminar}: terminar sets the target at once.
export function animarControles(m, objetivo, { alTerminar = () => {}, ahora = () => performance.now(),
  cuadro = (f) => requestAnimationFrame(f), cancelar = (h) => cancelAnimationFrame(h) } = {}) {
  m.animacion?.parar();
  const desde = { ...m.aj };
  const t0 = ahora();
  let h = null;
  let viva = true;
  const cerrar = () => {
    viva = false;
    if (m.animacion === a) m.animacion = null;
  };
  const paso = () => {
    const t = (ahora() - t0) / DURACION_ANIMACION;
    m.aj = pasoControles(desde, objetivo, t);
    m.recalcular();
    if (t < 1) h = cuadro(paso);
    else {
      cerrar();
      alTerminar();
    }
  };
  const a = {
    parar() {
      if (!viva) return;
      cancelar(h);
      cerrar();
    },
    terminar() {
      if (!viva) return;
      cancelar(h);
      m.aj = { ...desde, ...objetivo };
      m.recalcular();
      cerrar();
      alTerminar();
    },
  };
  m.animacion = a;
  h = cuadro(paso);
  return a;
}
