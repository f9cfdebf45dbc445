// The timeline renderer and the table's frame loop: the viewer's step, watched fragments, the camera
// and fragment animations, files fading in as they appear, and the drawing of the timeline and the
// overview strip. Draws only when something moved or the model changed.
import { textoExceso } from './exceso.js';
import { horaEn, segundosConDecimal, relojARevisar } from './horas.js';
import { COLOR_MIC, FONDO_MIC, PENDIENTES, micDeDiscurso } from './discursos.js';
import { dibujarIcono } from './iconos.js';
import { textoReloj } from './clips.js';
import {
  COL, REGLA, BARRA, prepararLinea, pistas, pistaDe, altura, posicion, mostrado, totalVista, anchoUtil, xDe,
  lugarEn, cabezalS, desborde, cambiosVacio, letraCam, volverARef, partesEn,
} from './linea.js';
import { cuentaPartes, resumenDelCorte } from './partes.js';

export const ORO = '#D8A35D';
export const CLARO = '#E4DACA';
export const GRIS = '#77705f';
export const GRIS_CLARO = '#958c78';
export const FONDO = '#0E0D0B';
const FUENTE = '-apple-system,system-ui';
export const COLORES_CAM = [
  ['Celeste', '#5BB8F0'], ['Azul oscuro', '#3D63D6'], ['Magenta', '#D45AB0'], ['Verde bosque', '#4F9E5E'], ['Lavanda', '#A48CE8'],
  ['Turquesa', '#2FB8A8'], ['Rosa', '#EE94B9'], ['Violeta', '#7A52CC'], ['Lima', '#A6C94A'], ['Coral', '#E0625C'],
];
export const colorCam = (c) => COLORES_CAM[((c ?? 0) % 10 + 10) % 10][1];
export const textoSobreCam = (c) => ([1, 7].includes(((c ?? 0) % 10 + 10) % 10) ? '#fff' : '#141006');

const PASOS_REGLA = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];
// Seconds between major ruler ticks at `pxs` pixels a second.
export const pasoRegla = (pxs) => PASOS_REGLA.find((s) => s * pxs >= 80) ?? 3600;

const GENERICO = /^(c[aá]mara|camera)\s+[a-z]$/i;
// Display name of camera c: its name or "Cámara X", with the model in front when known.
export function nombreCamara(cam, c, idioma = 'es') {
  const generico = `${idioma === 'en' ? 'Camera' : 'Cámara'} ${letraCam(c)}`;
  const nombre = cam?.nombre && !GENERICO.test(cam.nombre) && cam.nombre !== letraCam(c) ? cam.nombre : generico;
  const modelo = cam?.modelo;
  if (!modelo || nombre.toLowerCase().includes(String(modelo).toLowerCase())) return nombre;
  const vacio = nombre === generico || /^videos?$/i.test(nombre);
  return vacio ? modelo : `${modelo} · ${nombre}`;
}

// Seconds a fragment must be watched to count as seen.
export const umbralVisto = (p) => Math.min(1, (p.f - p.i) / 2);

// Adds watched seconds to fragment p; true when it just became seen.
export function sumarVisto(m, p, seg) {
  m.vistos ??= { seg: new Map(), ids: new Set() };
  if (m.vistos.ids.has(p.id)) return false;
  const s = (m.vistos.seg.get(p.id) ?? 0) + seg;
  m.vistos.seg.set(p.id, s);
  if (s + 1e-9 < umbralVisto(p)) return false;
  m.vistos.ids.add(p.id);
  return true;
}

// Seen fragments of the cut and fragments in the cut.
export function vistosDelCorte(m) {
  const ids = m.vistos?.ids ?? new Set();
  const el = m.datos.planos.filter((p) => m.dec.el[p.id]);
  return [el.filter((p) => ids.has(p.id)).length, el.length];
}

const CLAVE_VISTOS = 'ruvo.vistos';
export function restaurarVistos(m, carpeta, almacen = globalThis.localStorage) {
  m.vistos ??= { seg: new Map(), ids: new Set() };
  try {
    const d = JSON.parse(almacen.getItem(CLAVE_VISTOS) || '{}');
    for (const id of Array.isArray(d[carpeta]) ? d[carpeta] : []) m.vistos.ids.add(id);
  } catch {
    // nothing stored or unreadable: nothing seen yet
  }
}

export function guardarVistos(carpeta, ids, almacen = globalThis.localStorage) {
  try {
    const d = JSON.parse(almacen.getItem(CLAVE_VISTOS) || '{}');
    d[carpeta] = [...ids];
    almacen.setItem(CLAVE_VISTOS, JSON.stringify(d));
  } catch {
    // storage full or refused: the record stays in memory
  }
}

// Fade-in starts (ms) for files that rose this frame, in timeline order; returns the last start.
export function programarAparicion(listoEn, subidas, ahora, ultimo = -Infinity) {
  if (!subidas.length) return ultimo;
  const paso = Math.min(120, 1500 / subidas.length);
  let t = Math.max(ahora, ultimo + paso);
  for (const a of subidas) {
    listoEn.set(a, t);
    ultimo = t;
    t += paso;
  }
  return ultimo;
}

// Exponential step toward a target; `snap` when within `tol`.
const acercar = (v, meta, dt, tau, tol) => {
  const k = 1 - Math.exp(-dt / tau);
  const n = v + (meta - v) * k;
  return Math.abs(meta - n) <= tol ? meta : n;
};

// Glow step: the lit track rises and the others fade, at once with reduced motion.
export function pasoBrillo(brillo, ids, encendida, dt, reducido = false) {
  let movio = false;
  for (const id of ids) {
    const meta = id === encendida ? 1 : 0;
    const v = brillo.get(id) ?? 0;
    const n = reducido || v === meta ? meta : meta > v ? Math.min(1, v + dt / 0.1) : Math.max(0, v - dt / 0.1);
    if (n !== v) movio = true;
    brillo.set(id, n);
  }
  return movio;
}

const dos = (n) => String(Math.floor(n)).padStart(2, '0');
export const hms = (s) => `${dos(s / 3600)}:${dos((s % 3600) / 60)}:${dos(s % 60)}`;
export function codigoTiempo(s, fps = 25) {
  const c = Math.max(0, Math.floor(s * fps + 1e-6));
  const seg = Math.floor(c / fps);
  return `${hms(seg)}:${dos(c % fps)}`;
}

// The speech a fragment belongs to: the one its `dc` names, else the one holding its file.
const discursoDe = (m, p) => m.datos.discursos.find((d) => d.id === p.dc) ??
  m.datos.discursos.find((d) => (d.archivos ?? []).includes(p.a)) ?? null;

// A fragment of a speech still waiting for the user's yes or no.
export const discursoPendiente = (m, p) => typeof p.dc === 'string' &&
  m.datos.discursos.some((d) => d.id === p.dc && PENDIENTES.has(d.estado));

// What the sound band of speech fragment p shows in a box w × h px drawn in or out of the cut:
// null for other fragments; a bare line when the box is too low for a band; else the band's
// height, its microphone state (green while a link waits for the engine) and the chip and icons
// that fit.
export function bandaSonido(m, p, w, h, dentro, tl) {
  if (p.h !== true) return null;
  if (h <= 22) return { linea: true, estado: 'verde' };
  const alto = Math.max(10, h * 0.38);
  const ruta = m.datos.archivos[p.a]?.ruta;
  const d = discursoDe(m, p);
  const modo = m.enlaceDe?.(p.a) ?? null;
  let estado = dentro ? 'verde' : 'gris';
  if (m.enlTocados?.get(ruta) || m.enlazando?.has(p.a)) estado = 'verde';
  else if (d) estado = micDeDiscurso(d, ruta);
  const chip = w > 112 && alto >= 13 ? `${tl?.discurso ?? ''} · ${textoReloj(p.f - p.i)}` : null;
  return { alto, estado, chip, candado: chip !== null, mano: chip !== null && modo === 'a mano' };
}

// Opacity of the veil over a file with speech or link work in flight.
export const pulso = (t, reducido = false) => 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / (reducido ? 4800 : 1600));

// Text of the brush chip for tool `herr` and the stroke's value (true adds, false removes, null unset).
export function textoPincel(herr, valor, tl) {
  if (herr === 'sumar' || herr === 'quitar') return tl.pincel[herr];
  return valor === true ? tl.pincel.maestroSuma : valor === false ? tl.pincel.maestroQuita : tl.pincel.maestro;
}

// Tooltip of fragment p: { nombre, filas: [[label, text, camera]], ultima }.
export function textoTip(m, p, t, idioma = 'es') {
  const tl = t.mesa.lienzo;
  const x = m.datos.archivos[p.a];
  const c = x?.c;
  const generico = `${idioma === 'en' ? 'Camera' : 'Cámara'} ${letraCam(c)}`;
  const nombre = nombreCamara(m.datos.camaras[c], c, idioma);
  const cam = nombre === generico ? letraCam(c) : `${letraCam(c)} (${nombre.replace(' · ', ', ')})`;
  // a row in as its grid pieces gives the cut the seconds of those pieces
  const largo = m.dec.el[p.id] ? resumenDelCorte([p], m.dec).largo : p.f - p.i;
  const dur = `${segundosConDecimal(largo, idioma)}${x?.estado === 'listo' ? '' : tl.tip.provisorio}`;
  const real = (m.orden?.t?.[p.a] ?? x?.t ?? 0) + p.i;
  let ultima;
  if (m.dec.el[p.id]) ultima = p.h === true ? tl.tip.discurso : m.manual.get(p.id) === true ? tl.tip.sumado : tl.tip.elegido;
  else {
    const base = m.manual.get(p.id) === false ? tl.quitado : p.corto === true ? tl.muyCorto : tl.grupos[p.g] ?? tl.rechazado;
    const ex = textoExceso(p.ex, t.mesa.exceso);
    ultima = ex ? `${base}: ${ex}` : base;
  }
  return { nombre: x?.n ?? '', color: colorCam(c),
    filas: [[tl.tip.camara, cam], [tl.tip.hora, horaEn(m, real, { segundos: true, idioma })], [tl.tip.duracion, dur]], ultima };
}

// Analysis progress of a file (its `pct` is a percentage).
const progreso = (x) => Math.max(0, Math.min(1, (x.pct ?? 0) / 100));
const analizando = (x) => x.estado === 'analizando' ||
  (typeof x.pct === 'number' && x.pct < 100 && x.estado !== 'listo' && x.estado !== 'falta');
const nivelDe = (x) => (!x ? 0 : x.estado === 'provisorio' || x.estado === 'listo' ? 2
  : (x.estado === 'cola' || analizando(x)) && x.d > 0 ? 1 : 0);
const ahoraMs = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export class LienzoMesa {
  constructor(m, tl, zoom, opciones = {}) {
    this.m = prepararLinea(m);
    this.tl = tl;
    this.zoom = zoom;
    this.cx = tl?.getContext?.('2d') ?? null;
    this.zx = zoom?.getContext?.('2d') ?? null;
    this.ancho = 1200;
    this.alto = 410;
    this.zw = 1200;
    this.zh = 22;
    this.dpr = (typeof devicePixelRatio === 'number' && devicePixelRatio) || 1;
    this.msCuadro = 0;
    this.emaMs = 0;
    this.dibujados = 0;
    this.etiquetaTc = opciones.etiquetaTc ?? null;
    this.ultimo = null;
    this.visto = -1;
    this.sucio = true;
    this.corriendo = false;
    this.niveles = null;
    this.brillo = new Map();
    this.imagenes = new Map();
    this.resolver = opciones.resolver ?? null;
    this.ondas = opciones.ondas ?? null;
    this.reducido = opciones.reducido ?? false;
    this.ultimaAparicion = -Infinity;
    this.t = opciones.t ?? null;
    this.idioma = opciones.idioma ?? 'es';
    this.cuadro = null;
    this.paso = this.paso.bind(this);
  }

  marcar() { this.sucio = true; }

  tam() {
    const medir = (c, w, h) => {
      const r = c?.getBoundingClientRect?.();
      const W = Math.max(1, Math.round(r?.width || w));
      const H = Math.max(1, Math.round(r?.height || h));
      if (c) {
        c.width = Math.round(W * this.dpr);
        c.height = Math.round(H * this.dpr);
      }
      return [W, H];
    };
    [this.ancho, this.alto] = medir(this.tl, this.ancho, this.alto);
    [this.zw, this.zh] = medir(this.zoom, this.zw, this.zh);
    this.m.ui.ancho = this.ancho;
    this.m.ui.alto = this.alto;
    this.sucio = true;
  }

  iniciar() {
    if (this.corriendo) return;
    this.corriendo = true;
    const bucle = (t) => {
      if (!this.corriendo) return;
      this.paso(t);
      this.cuadro = requestAnimationFrame(bucle);
    };
    this.cuadro = requestAnimationFrame(bucle);
  }

  parar() {
    this.corriendo = false;
    if (this.cuadro !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(this.cuadro);
    this.cuadro = null;
  }

  soltar() {
    this.parar();
    for (const img of this.imagenes.values()) img.onload = null;
    this.imagenes.clear();
    this.ondas?.vaciar?.();
  }

  // A loaded thumbnail image for reference `ref`, or null (a load asks for a redraw).
  miniatura(ref) {
    if (!ref || !this.resolver || typeof Image === 'undefined') return null;
    let img = this.imagenes.get(ref);
    if (!img) {
      img = new Image();
      // Asked with CORS, which the media server grants the page, so the canvas stays readable.
      img.crossOrigin = 'anonymous';
      img.onload = () => { img.listo = true; this.sucio = true; };
      img.src = this.resolver(ref);
      this.imagenes.set(ref, img);
    }
    return img.listo ? img : null;
  }

  // The drawn box of fragment `id` (a row, or a part of one: a grid piece or the stretch between
  // two) in CSS pixels of the timeline, or null when not drawn.
  cajaDe(id) {
    const m = this.m;
    let p = m.plano(id);
    let d = null;
    if (p && m.pos.get(p.id)) d = partesEn(m, p, m.pos.get(p.id)).find((x) => x.r === p) ?? null;
    if (!p) {
      p = m.datos.planos.find((q) => Array.isArray(q.pz) && (q.pz.some((z) => z.id === id) || String(id).startsWith(`${q.id}>`)));
      const q = p && m.pos.get(p.id);
      d = q ? partesEn(m, p, q).find((x) => x.r.clave === id) ?? null : null;
    }
    if (!d || d.aa <= 0.01) return null;
    const k = altura(pistas(m, this.alto), d.y);
    return { x: xDe(m, d.x), y: k.y + 3, w: Math.max(2, (d.r.f - d.r.i) * m.pxs), h: k.h - 6, dentro: d.dentro };
  }

  textoCabezal() {
    const m = this.m;
    const s = cabezalS(m);
    if (m.vista !== 'hora') return codigoTiempo(s);
    const tramo = m.orden.segs.find((g) => g.d0 <= s && s <= g.d0 + (g.r1 - g.r0));
    return tramo ? horaEn(m, tramo.r0 + s - tramo.d0, { segundos: true, idioma: this.idioma }) : '--:--:--';
  }

  // One frame at time t (ms).
  paso(t = ahoraMs()) {
    const m = this.m;
    const dt = this.ultimo === null ? 1 / 60 : Math.min(0.05, Math.max(0, (t - this.ultimo) / 1000));
    this.ultimo = t;
    let movio = false;
    const visor = m.ui.visor;
    visor?.paso?.(dt);
    if (visor?.reproduciendo) {
      const lugar = lugarEn(m, cabezalS(m));
      const p = lugar && (typeof lugar.clave === 'string' && m.plano(lugar.clave) ||
        m.datos.planos.find((q) => q.a === lugar.a && q.i <= lugar.off && lugar.off < q.f));
      if (p && sumarVisto(m, p, dt * Math.abs(m.ui.vel || 1))) m.avisar();
      movio = true;
    }
    if (typeof m.cabezal !== 'number') {
      cabezalS(m);
      movio = true;
    }
    movio = this.camara(dt) || movio;
    this.seguir(t);
    if (m.datos.archivos.some((x) => analizando(x) || x.estado === 'cola') || m.ui.trabajando ||
      m.enlazando?.size || m.marcando?.size || m.quitando?.size) movio = true;
    this.aparecer(t);
    movio = this.animar(dt, t) || movio;
    const lugar = lugarEn(m, cabezalS(m));
    const p = lugar ? m.datos.planos.find((q) => q.a === lugar.a && q.i <= lugar.off && lugar.off < q.f) : null;
    const lista = pistas(m, this.alto);
    const idx = p ? pistaDe(m, p) : null;
    movio = pasoBrillo(this.brillo, lista.map((k) => k.id), idx !== null ? lista[idx]?.id : null, dt, this.reducido) || movio;
    if (movio || this.sucio || this.visto !== m.version) {
      const t0 = ahoraMs();
      this.visto = m.version;
      this.sucio = false;
      volverARef(m);
      this.dibujar(t);
      if (this.etiquetaTc) this.etiquetaTc.textContent = this.textoCabezal();
      this.msCuadro = ahoraMs() - t0;
      this.emaMs = this.dibujados ? 0.9 * this.emaMs + 0.1 * this.msCuadro : this.msCuadro;
      this.dibujados++;
    }
  }

  camara(dt) {
    const m = this.m;
    if (!m.cam) return false;
    const k = 1 - Math.exp(-dt / 0.12);
    m.t0 += (m.cam.t0 - m.t0) * k;
    m.pxs *= (m.cam.pxs / m.pxs) ** k;
    if (Math.abs(m.pxs / m.cam.pxs - 1) < 0.002 && Math.abs(m.t0 - m.cam.t0) * m.pxs < 0.5) {
      m.t0 = m.cam.t0;
      m.pxs = m.cam.pxs;
      m.cam = null;
    }
    return true;
  }

  seguir(t) {
    const m = this.m;
    if (!m.ui.seguir || !m.ui.vistaTocada || !['completa', 'hora'].includes(m.vista) || m.cam || m.ui.visor?.reproduciendo) return;
    if (Date.now() - (m.ui.ultimoPaneo ?? 0) < 2500) return;
    let frente = null;
    m.datos.archivos.forEach((x, a) => {
      if (!analizando(x)) return;
      const f = (m.vista === 'hora' ? m.orden.xr[a] : m.orden.xp[a]) + x.d * progreso(x);
      if (frente === null || f > frente) frente = f;
    });
    const w = anchoUtil(m);
    if (frente === null || totalVista(m) * m.pxs <= 1.2 * w) return;
    if (xDe(m, frente) - COL > 0.85 * w) m.cam = { pxs: m.pxs, t0: frente - 0.6 * w / m.pxs };
  }

  aparecer(t) {
    const m = this.m;
    const inicio = this.niveles === null;
    const antes = this.niveles ?? [];
    this.niveles = m.datos.archivos.map(nivelDe);
    const subidas = [];
    this.niveles.forEach((n, a) => {
      const v = antes[a] ?? 0;
      if (inicio ? n === 1 : n > v && n > 0) subidas.push(a);
    });
    if (inicio) return;
    const orden = m.orden?.ordenT ?? [];
    subidas.sort((x, y) => orden.indexOf(x) - orden.indexOf(y));
    this.ultimaAparicion = programarAparicion(m.listoEn, subidas, t, this.ultimaAparicion);
  }

  // Fade-in progress of file a at time t: 0 to 1.
  aparicion(a, t) {
    const s = this.m.listoEn.get(a);
    return s === undefined ? 1 : Math.max(0, Math.min(1, (t - s) / 260));
  }

  animar(dt, t) {
    const m = this.m;
    let movio = false;
    for (const p of m.datos.planos) {
      const y = pistaDe(m, p);
      const meta = { x: posicion(m, p), y: y ?? 0, aa: y !== null && mostrado(m, p) ? 1 : 0 };
      let q = m.pos.get(p.id);
      if (!q) {
        m.pos.set(p.id, { x: meta.x, y: meta.y, aa: 0, delay: 0 });
        q = m.pos.get(p.id);
      }
      if (q.x === meta.x && q.y === meta.y && q.aa === meta.aa) continue;
      movio = true;
      if (q.delay > 0) {
        q.delay = Math.max(0, q.delay - dt);
        continue;
      }
      q.x = acercar(q.x, meta.x, dt, 0.16, 0.3 / m.pxs);
      q.y = acercar(q.y, meta.y, dt, 0.085, 0.002);
      q.aa = acercar(q.aa, meta.aa, dt, 0.12, 0.01);
    }
    if ([...m.listoEn.values()].some((s) => t - s < 260)) movio = true;
    return movio;
  }

  dibujar(t) {
    if (this.cx) this.dibujarLinea(this.cx, t);
    if (this.zx) this.dibujarGeneral(this.zx);
  }

  dibujarLinea(g, t) {
    const m = this.m;
    const W = this.ancho;
    const H = this.alto;
    const tl = this.t?.mesa?.lienzo;
    g.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    g.fillStyle = FONDO;
    g.fillRect(0, 0, W, H);
    const lista = pistas(m, H);
    const una = lista.some((k) => k.el === undefined);
    lista.forEach((k, n) => {
      g.fillStyle = k.el === false ? '#100f0d' : una ? (n % 2 ? '#13110d' : '#17150f') : '#1a1711';
      g.fillRect(COL, k.y, W - COL, k.h);
    });
    g.save();
    g.beginPath();
    g.rect(COL, REGLA, W - COL - BARRA, H - REGLA);
    g.clip();
    if (m.vista === 'hora') this.huecos(g, H);
    if (m.vista === 'hora' || m.vista === 'completa') this.archivos(g, lista, t);
    const dibujables = m.datos.planos.filter((p) => (m.pos.get(p.id)?.aa ?? 0) > 0.01 && this.aparicion(p.a, t) > 0);
    const partes = dibujables.map((p) => [p, partesEn(m, p, m.pos.get(p.id))]);
    for (const enCorte of [false, true])
      for (const [p, ds] of partes) for (const d of ds) if (d.dentro === enCorte && d.aa > 0.01) this.fragmento(g, p, lista, t, tl, d);
    if (cambiosVacio(m)) {
      const ocultos = m.datos.planos.some((p) => m.manual.has(p.id) && !m.camVisible(m.datos.archivos[p.a]?.c));
      g.fillStyle = '#A9A192';
      g.font = `12px ${FUENTE}`;
      g.textAlign = 'center';
      g.fillText(ocultos ? tl?.cambiosOcultos ?? '' : tl?.sinCambios ?? '', COL + (W - COL) / 2, H / 2);
      g.textAlign = 'left';
    }
    this.arrastres(g, lista);
    if (!cambiosVacio(m)) {
      const x = xDe(m, cabezalS(m));
      g.fillStyle = ORO;
      g.fillRect(x - 0.75, REGLA, 1.5, H - REGLA);
    }
    g.restore();
    this.barra(g, W, H);
    this.regla(g, W);
    this.columna(g, lista, tl);
  }

  huecos(g, H) {
    const m = this.m;
    const segs = m.orden.segs;
    for (let n = 1; n < segs.length; n++) {
      const fin = segs[n - 1].d0 + segs[n - 1].r1 - segs[n - 1].r0;
      const x0 = xDe(m, fin);
      const w = (segs[n].d0 - fin) * m.pxs;
      g.fillStyle = '#080706';
      g.fillRect(x0, REGLA, w, H - REGLA);
      if (w > 26) {
        g.fillStyle = GRIS;
        g.font = `11px ${FUENTE}`;
        g.textAlign = 'center';
        g.fillText('⋯', x0 + w / 2, H / 2);
        if (w > 60) g.fillText(hms(segs[n].r0 - segs[n - 1].r1), x0 + w / 2, H / 2 + 14);
        g.textAlign = 'left';
      }
    }
  }

  archivos(g, lista, t) {
    const m = this.m;
    const conPlanos = new Set(m.datos.planos.map((p) => p.a));
    m.datos.archivos.forEach((x, a) => {
      if (!m.camVisible(x.c)) return;
      const d0 = m.vista === 'hora' ? m.orden.xr[a] : m.orden.xp[a];
      const x0 = xDe(m, d0);
      const w = Math.max(2, x.d * m.pxs);
      if (x0 > this.ancho || x0 + w < COL) return;
      const propias = m.vista === 'hora' ? lista.filter((k) => k.cam === x.c) : lista;
      if (!propias.length) return;
      const arriba = propias[propias.length - 1];
      const abajo = propias[0];
      const sinAnalizar = nivelDe(x) < 2 || this.aparicion(a, t) < 1;
      if (analizando(x)) {
        g.save();
        g.beginPath();
        g.rect(x0, arriba.y, w, abajo.y + abajo.h - arriba.y);
        g.clip();
        g.strokeStyle = 'rgba(228,218,202,0.16)';
        g.lineWidth = 1;
        const corre = ((t % 480) / 480) * 12;
        for (let u = x0 - (abajo.y + abajo.h - arriba.y) + corre - 12; u < x0 + w; u += 12) {
          g.beginPath();
          g.moveTo(u, abajo.y + abajo.h);
          g.lineTo(u + (abajo.y + abajo.h - arriba.y), arriba.y);
          g.stroke();
        }
        g.restore();
        g.fillStyle = ORO;
        g.fillRect(x0, arriba.y, w * progreso(x), 2);
      } else if (sinAnalizar) {
        g.fillStyle = '#171512';
        this.caja(g, x0, arriba.y + 3, w, arriba.h - 6, 3.5);
        g.fill();
      } else if (!conPlanos.has(a)) {
        g.strokeStyle = !x.d || x.estado === 'falta' ? '#26231d' : `${colorCam(x.c)}4d`;
        g.lineWidth = 1;
        this.caja(g, x0 + 0.5, arriba.y + 3.5, w - 1, arriba.h - 7, 3.5);
        g.stroke();
      }
    });
  }

  caja(g, x, y, w, h, r) {
    g.beginPath();
    // a corner too small to see is drawn square: far cheaper with thousands of boxes
    if (g.roundRect && w >= 8 && h >= 8) g.roundRect(x, y, w, h, Math.min(r, w / 2, h / 2));
    else g.rect(x, y, w, h);
  }

  // Draws row p, or the part `d` of it (`partesEn`).
  fragmento(g, p, lista, t, tl, d = null) {
    const m = this.m;
    const q = d ?? m.pos.get(p.id);
    const fila = p;
    if (d) p = d.r;
    const x = m.datos.archivos[p.a];
    const c = x?.c;
    const k = altura(lista, q.y);
    const x0 = xDe(m, q.x);
    const w = Math.max(2, (p.f - p.i) * m.pxs);
    if (x0 > this.ancho || x0 + w < COL) return;
    const ap = this.aparicion(p.a, t);
    const hTotal = k.h - 6;
    const h = hTotal * (0.6 + 0.4 * ap);
    const y = k.y + 3 + (hTotal - h);
    const dentro = d ? d.dentro : Boolean(m.dec.el[p.id]);
    // the stretches of a row in as its pieces are left out by the per-video limit, not by its reason
    const tramo = fila !== p && !dentro;
    const pin = m.manual.get(p.id);
    const fijo = pin === true || pin === false;
    const provisorio = x?.estado !== 'listo' || (p.provisorio === true && !['seleccionados', 'rechazados'].includes(m.vista));
    g.globalAlpha = q.aa * (provisorio && !fijo ? 0.5 : 1) * ap;
    g.fillStyle = dentro ? (pin === true ? ORO : colorCam(c)) : m.hover === p.id ? GRIS_CLARO : GRIS;
    if (w < 8) g.fillRect(x0, y, w, h);
    else {
      this.caja(g, x0, y, w, h, 3.5);
      g.fill();
    }
    const img = w >= 28 && h >= 20 ? this.miniatura(p.m) : null;
    if (img) {
      g.save();
      g.clip();
      g.globalAlpha *= dentro ? 1 : 0.45;
      const iw = (img.width / img.height) * h || h;
      for (let u = x0; u < x0 + w; u += iw) g.drawImage(img, u, y, iw, h);
      if (g.createLinearGradient) {
        const sombra = g.createLinearGradient(0, y, 0, y + h);
        sombra.addColorStop(0.35, 'rgba(14,13,11,0)');
        sombra.addColorStop(1, 'rgba(14,13,11,0.75)');
        g.fillStyle = sombra;
        g.fillRect(x0, y, w, h);
      }
      g.restore();
    }
    if (dentro) {
      g.fillStyle = pin === true ? ORO : colorCam(c);
      g.fillRect(x0, y, w, pin === true ? 5 : 3);
      if (img && pin === true) {
        g.fillStyle = colorCam(c);
        g.fillRect(x0, y + h - 3, w, 3);
      }
    }
    const banda = bandaSonido(m, p, w, h, dentro, tl);
    if (banda?.linea) {
      g.fillStyle = COLOR_MIC.verde;
      g.fillRect(x0, y + h - 3, w, 3);
    } else if (banda) {
      const yb = y + h - banda.alto;
      g.fillStyle = FONDO_MIC[banda.estado];
      g.fillRect(x0, yb, w, banda.alto);
      this.onda(g, p, x, x0, yb, w, banda.alto, COLOR_MIC[banda.estado]);
      if (banda.chip) this.chipDiscurso(g, banda, x0, yb, w);
    }
    if (w > 64 && h >= 18) {
      const nombre = dentro ? String(x?.n ?? '').replace(/\.[^.]+$/, '')
        : pin === false ? tl?.quitado : tramo ? tl?.rechazado : p.corto === true ? tl?.muyCorto : tl?.grupos?.[p.g] ?? tl?.rechazado;
      g.fillStyle = dentro ? (img ? '#fff' : pin === true ? '#141006' : textoSobreCam(c)) : CLARO;
      g.font = `600 11px ${FUENTE}`;
      g.save();
      g.beginPath();
      g.rect(x0 + 4, y, w - 8, h);
      g.clip();
      g.fillText(nombre ?? '', x0 + 6, y + 15);
      g.restore();
    }
    if (discursoPendiente(m, p)) {
      g.strokeStyle = ORO;
      g.lineWidth = 1.5;
      g.setLineDash([3, 3]);
      this.caja(g, x0 + 0.75, y + 0.75, w - 1.5, h - 1.5, 3.5);
      g.stroke();
      g.setLineDash([]);
      if (w > 70 && h >= 30) {
        g.fillStyle = ORO;
        g.font = `700 9px ${FUENTE}`;
        g.fillText(tl?.discursoDudoso ?? '', x0 + 6, y + 27);
      }
    }
    if (m.enlazando?.has(p.a) || m.marcando?.has?.(p.a) || m.quitando?.has?.(p.a)) {
      const a = g.globalAlpha;
      g.globalAlpha = a * 0.35 * pulso(t, this.reducido);
      g.fillStyle = CLARO;
      this.caja(g, x0, y, w, h, 3.5);
      g.fill();
      g.globalAlpha = a;
    }
    if (fijo) {
      g.strokeStyle = ORO;
      g.lineWidth = 2;
      if (!dentro) g.setLineDash([4, 3]);
      this.caja(g, x0 + 1, y + 1, w - 2, h - 2, 3.5);
      g.stroke();
      g.setLineDash([]);
      if (w > 14) {
        g.fillStyle = ORO;
        g.beginPath();
        g.arc(x0 + w - 7, y + 7, 3, 0, 2 * Math.PI);
        g.fill();
      }
    }
    if (m.sel.has(p.id)) {
      g.strokeStyle = '#fff';
      g.lineWidth = 2;
      this.caja(g, x0 + 1, y + 1, w - 2, h - 2, 3.5);
      g.stroke();
    } else if (m.hover === p.id) {
      g.strokeStyle = 'rgba(228,218,202,0.7)';
      g.lineWidth = 1;
      this.caja(g, x0 + 0.5, y + 0.5, w - 1, h - 1, 3.5);
      g.stroke();
    }
    g.globalAlpha = 1;
  }

  // The speech chip on the sound band: microphone, "DISCURSO · length", padlock, and a hand when
  // the link was aligned by hand.
  chipDiscurso(g, banda, x0, yb, w) {
    const color = COLOR_MIC[banda.estado];
    const ic = Math.min(12, banda.alto - 3);
    const yc = yb + (banda.alto - ic) / 2;
    g.font = `700 9px ${FUENTE}`;
    const ancho = g.measureText(banda.chip).width;
    const total = ic + 4 + ancho + 4 + ic + (banda.mano ? ic + 3 : 0) + 8;
    g.fillStyle = 'rgba(14,13,11,0.72)';
    this.caja(g, x0 + 4, yc - 1, Math.min(total, w - 8), ic + 2, 3);
    g.fill();
    g.save();
    g.beginPath();
    g.rect(x0 + 4, yb, w - 8, banda.alto);
    g.clip();
    let x = x0 + 8;
    dibujarIcono(g, 'mic', x, yc, ic, color);
    x += ic + 4;
    g.fillStyle = color;
    g.fillText(banda.chip, x, yc + ic - 2);
    x += ancho + 4;
    dibujarIcono(g, 'candado', x, yc, ic, color);
    if (banda.mano) dibujarIcono(g, 'mano', x + ic + 3, yc, ic, color);
    g.restore();
  }

  // The file's waveform under a speech fragment: 2-pixel bars every 3 pixels, a line until loaded.
  onda(g, p, x, x0, y, w, h, color) {
    const v = x?.onda && this.ondas && this.urlOnda ? this.ondas.cargar(this.urlOnda(x.onda), () => { this.sucio = true; }) : undefined;
    g.fillStyle = color;
    if (!v) {
      g.fillRect(x0, y + h / 2, w, 1);
      return;
    }
    const n = Math.max(1, Math.floor(w / 3));
    const cols = this.ondas.delPlano(v, p.clave ?? p.id, p.i, p.f, n);
    for (let k = 0; k < n; k++) {
      const a = Math.max(1, (cols[k] / 255) * (h - 2));
      g.fillRect(x0 + k * 3, y + (h - a) / 2, 2, a);
    }
  }

  arrastres(g, lista) {
    const m = this.m;
    const r = m.ui.marquee;
    if (r) {
      const [x, y, w, h] = [Math.min(r.x0, r.x1), Math.min(r.y0, r.y1), Math.abs(r.x1 - r.x0), Math.abs(r.y1 - r.y0)];
      g.fillStyle = 'rgba(228,218,202,0.06)';
      g.fillRect(x, y, w, h);
      g.strokeStyle = 'rgba(228,218,202,0.7)';
      g.strokeRect(x + 0.5, y + 0.5, w, h);
    }
    const a = m.ui.arrastre;
    if (a?.activo) {
      const k = lista.find((p) => a.y >= p.y && a.y <= p.y + p.h);
      if (k && k.el !== undefined) {
        g.fillStyle = k.el ? 'rgba(79,158,94,0.18)' : 'rgba(228,218,202,0.08)';
        g.fillRect(COL, k.y, this.ancho - COL, k.h);
      }
      g.globalAlpha = 0.6;
      g.fillStyle = ORO;
      for (const id of a.ids) {
        const p = m.plano(id);
        const q = m.pos.get(id);
        if (p && q) g.fillRect(xDe(m, q.x), a.y - 12, Math.max(2, (p.f - p.i) * m.pxs), 24);
      }
      g.globalAlpha = 1;
    }
  }

  barra(g, W, H) {
    const m = this.m;
    g.fillStyle = '#0b0a08';
    g.fillRect(W - BARRA, 0, BARRA, H);
    const sobra = desborde(m, H);
    if (!sobra) return;
    const largo = Math.max(24, ((H - 40) / (H - 40 + sobra)) * (H - 36));
    const recorrido = H - 36 - largo;
    const y = REGLA + 4 + recorrido * (1 - m.scrollY / sobra);
    g.fillStyle = m.ui.barra ? '#5a554c' : '#3a362f';
    this.caja(g, W - BARRA + 3, y, 6, largo, 3);
    g.fill();
  }

  regla(g, W) {
    const m = this.m;
    g.fillStyle = FONDO;
    g.fillRect(COL, 0, W - COL, REGLA);
    const paso = pasoRegla(m.pxs);
    g.strokeStyle = '#4a463d';
    g.fillStyle = GRIS_CLARO;
    g.font = `10px ${FUENTE}`;
    const tramos = m.vista === 'hora' ? m.orden.segs.map((s) => [s.d0, s.d0 + s.r1 - s.r0, s.r0]) : [[-Infinity, Infinity, null]];
    const desde = m.t0;
    const hasta = m.t0 + anchoUtil(m) / m.pxs + paso;
    g.beginPath();
    for (const [a, b, r0] of tramos) {
      const lo = Math.max(a, desde - paso);
      const hi = Math.min(b, hasta);
      if (lo > hi) continue;
      const base = r0 === null ? 0 : a;
      for (let s = Math.floor((lo - base) / paso) * paso + base; s <= hi; s += paso) {
        if (s < a) continue;
        const x = Math.round(xDe(m, s)) + 0.5;
        g.moveTo(x, 14);
        g.lineTo(x, REGLA);
        for (let n = 1; n < 5; n++) {
          const xm = Math.round(xDe(m, s + (paso * n) / 5)) + 0.5;
          g.moveTo(xm, 22);
          g.lineTo(xm, REGLA);
        }
        const texto = r0 === null ? hms(Math.max(0, s)) : horaEn(m, r0 + s - a, { segundos: paso < 60, idioma: this.idioma });
        g.fillText(texto, x + 3, 11);
      }
    }
    g.stroke();
    if (!cambiosVacio(m)) {
      const x = xDe(m, cabezalS(m));
      g.fillStyle = ORO;
      g.beginPath();
      g.moveTo(x - 6, 14);
      g.lineTo(x + 6, 14);
      g.lineTo(x + 6, 22);
      g.lineTo(x, REGLA);
      g.lineTo(x - 6, 22);
      g.closePath();
      g.fill();
    }
  }

  columna(g, lista, tl) {
    const m = this.m;
    g.fillStyle = '#12110e';
    g.fillRect(0, 0, COL, this.alto);
    g.fillStyle = CLARO;
    g.font = `600 10px ${FUENTE}`;
    const cab = m.vista === 'hora' ? `${m.reglaTrans ? tl?.desdeInicio : tl?.relojes} ▾` : tl?.titulos?.[m.vista];
    g.fillText(cab ?? '', m.vista === 'hora' ? 28 : 10, 18);
    const revisar = (c) => m.vista === 'hora' && relojARevisar(m.datos, c, m.ajusteCam?.[c] ?? 0);
    if (m.vista === 'hora') dibujarIcono(g, 'reloj', 9, 6, 14, m.datos.camaras.some((_, c) => revisar(c)) ? ORO : CLARO);
    for (const k of lista) {
      if (k.y + k.h < REGLA || k.y > this.alto) continue;
      g.fillStyle = '#1a1813';
      this.caja(g, 4, k.y, COL - 8, k.h, 4);
      g.fill();
      g.fillStyle = k.el === true && k.cam === undefined ? ORO : k.el === false ? GRIS : colorCam(k.cam);
      g.fillRect(4, k.y, 3, k.h);
      const brillo = this.brillo.get(k.id) ?? 0;
      g.fillStyle = brillo > 0.5 ? ORO : '#3a362f';
      g.fillRect(12, k.y + 4, 22, 14);
      g.fillStyle = brillo > 0.5 ? '#141006' : CLARO;
      g.font = `600 10px ${FUENTE}`;
      g.fillText(k.nombre, 15, k.y + 15);
      const titulo = k.cam !== undefined ? tl?.camara?.(letraCam(k.cam)) : k.el ? tl?.seleccionados : tl?.rechazados;
      g.fillStyle = CLARO;
      g.font = `600 11px ${FUENTE}`;
      if (k.plegada) {
        g.fillText(`${k.nombre} ${titulo ?? ''} (${tl?.plegada ?? ''})`, 40, k.y + 11);
        continue;
      }
      g.fillText(titulo ?? '', 40, k.y + 15);
      if (k.h >= 34) {
        g.fillStyle = GRIS_CLARO;
        g.font = `10px ${FUENTE}`;
        g.fillText(this.subtitulo(k, tl), 40, k.y + 29);
      }
      if (k.cam !== undefined && k.el !== false && revisar(k.cam)) dibujarIcono(g, 'reloj', 129, k.y + 4, 14, ORO);
      if (k.el !== false) {
        g.strokeStyle = GRIS_CLARO;
        g.beginPath();
        g.ellipse(162, k.y + 11, 6, 3.5, 0, 0, 2 * Math.PI);
        g.stroke();
      }
    }
  }

  subtitulo(k, tl) {
    const m = this.m;
    if (k.cam !== undefined) {
      const nombre = nombreCamara(m.datos.camaras[k.cam], k.cam, this.idioma);
      if (k.el !== undefined) return nombre;
      const suyos = m.datos.planos.filter((p) => m.datos.archivos[p.a]?.c === k.cam && mostrado(m, p));
      const { dentro, fuera } = cuentaPartes(suyos, m.dec);
      return `${nombre} · ${tl?.de?.(dentro, dentro + fuera) ?? ''}`;
    }
    const { dentro, fuera } = cuentaPartes(m.datos.planos.filter((p) => mostrado(m, p)), m.dec);
    const n = k.el ? dentro : fuera;
    return tl?.fragmentos?.(n) ?? String(n);
  }

  dibujarGeneral(g) {
    const m = this.m;
    const W = this.zw;
    const H = this.zh;
    g.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    g.fillStyle = FONDO;
    g.fillRect(0, 0, W, H);
    const total = totalVista(m);
    const ancho = Math.max(1, W - COL - BARRA - 8);
    const escala = ancho / total;
    for (const p of m.datos.planos) {
      const q = m.pos.get(p.id);
      if (!q || q.aa < 0.3) continue;
      const pin = m.manual.get(p.id);
      for (const { r, x, aa, dentro } of partesEn(m, p, q)) {
        if (aa < 0.3) continue;
        g.fillStyle = pin === true || pin === false ? ORO : dentro ? colorCam(m.datos.archivos[p.a]?.c) : '#3e3a33';
        const arriba = dentro && m.vista !== 'rechazados';
        g.fillRect(COL + x * escala, arriba ? 3 : H / 2, Math.max(1, (r.f - r.i) * escala), H / 2 - 3);
      }
    }
    const v = anchoUtil(m) / m.pxs;
    const x0 = COL + m.t0 * escala;
    g.strokeStyle = 'rgba(228,218,202,0.8)';
    g.fillStyle = 'rgba(228,218,202,0.08)';
    g.fillRect(x0, 1, v * escala, H - 2);
    g.strokeRect(x0 + 0.5, 1.5, v * escala - 1, H - 3);
    g.fillStyle = CLARO;
    g.fillRect(x0, 4, 2, H - 8);
    g.fillRect(x0 + v * escala - 2, 4, 2, H - 8);
    g.fillStyle = GRIS_CLARO;
    g.font = `600 9px ${FUENTE}`;
    g.fillText(this.t?.mesa?.lienzo?.general ?? '', 10, H / 2 + 3);
  }
}
