// The table data as the model keeps it: checking and repairing a mesa.json revision.

export class ErrorMesa extends Error {
  // codigo: "formato" (malformed data) or "version" (unknown version, no revision).
  constructor(codigo, mensaje) {
    super(mensaje);
    this.name = 'ErrorMesa';
    this.codigo = codigo;
  }
}

export const CODIGOS_REVISAR = new Set([
  'video_ilegible', 'escenas_sin_detectar', 'hora_dudosa', 'angulo_sin_sincronia', 'mic_sin_ubicar',
  'mic_sin_video', 'mic_sin_confirmar', 'mic_sin_voz', 'mic_sin_usar', 'mic_plano_sin_medir',
  'mic_volver_a_analizar', 'mic_plano_reanalizar', 'mic_sin_espacio', 'discurso_pieza_falta',
  'angulo_marcado_sin_sincronia', 'discursos_ilegibles', 'mic_sin_modelo', 'enlace_inutil', 'enlaces_inutiles',
]);

const ESTADOS_DISCURSO = new Set(['sugerido', 'dudoso', 'si', 'no']);
const LUCES_MIC = new Set(['verde', 'ambar', 'gris']);
const MODOS_ENLACE = new Set(['auto', 'a mano']);

const esObjeto = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const finito = (x) => typeof x === 'number' && Number.isFinite(x);

// Controls or ratios of the old form: `nit` stands for both `foc` and `luz`.
export function migrar(c) {
  if (!esObjeto(c) || !('nit' in c)) return c;
  const { nit, ...resto } = c;
  return { ...resto, foc: 'foc' in c ? c.foc : nit, luz: 'luz' in c ? c.luz : nit };
}

// The table controls: migrated, `cont` 1 when missing, `dur` at most 0.5.
export function migrarAjustes(a) {
  if (!esObjeto(a)) return a;
  const r = migrar(a);
  if (!('cont' in r)) r.cont = 1;
  if (typeof r.dur === 'number' && r.dur > 0.5) r.dur = 0.5;
  return r;
}

// The repaired data; null when `rev` is not newer than `revActual`; ErrorMesa otherwise.
export function validarMesa(datos, revActual = 0) {
  if (!esObjeto(datos)) throw new ErrorMesa('formato', 'mesa.json no es un objeto');
  if (datos.version !== 2) throw new ErrorMesa('version', `versión ${datos.version} desconocida`);
  if (typeof datos.rev !== 'number' || Number.isNaN(datos.rev)) throw new ErrorMesa('version', 'mesa.json sin rev');
  if (!(datos.rev > revActual)) return null;
  const d = { ...datos };
  if (!Array.isArray(d.archivos) || !Array.isArray(d.planos)) throw new ErrorMesa('formato', 'mesa.json sin archivos o planos');
  d.discursos = Array.isArray(d.discursos) ? d.discursos : [];
  d.revisar = (Array.isArray(d.revisar) ? d.revisar : []).filter((x) => esObjeto(x) && CODIGOS_REVISAR.has(x.c));
  if (esObjeto(d.ajustes)) d.ajustes = migrarAjustes(d.ajustes);
  d.planos = d.planos.map((p) => (esObjeto(p) && esObjeto(p.r) && 'nit' in p.r ? { ...p, r: migrar(p.r) } : p));
  for (const s of d.discursos) {
    if (!esObjeto(s) || !ESTADOS_DISCURSO.has(s.estado)) throw new ErrorMesa('formato', 'discurso con estado desconocido');
  }
  d.discursos = d.discursos.map((s) => {
    const n = { ...s };
    if (!('strong' in n)) n.strong = n.estado === 'sugerido';
    if (!LUCES_MIC.has(n.mic)) n.mic = 'gris';
    if (esObjeto(n.mics)) n.mics = Object.fromEntries(Object.entries(n.mics).filter(([, v]) => LUCES_MIC.has(v)));
    return n;
  });
  d.microfonos = (Array.isArray(d.microfonos) ? d.microfonos : []).filter(
    (m) => esObjeto(m) && finito(m.a) && finito(m.i) && finito(m.f) && finito(m.o) && typeof m.ruta === 'string' && m.ruta !== '');
  d.enlazados = (Array.isArray(d.enlazados) ? d.enlazados : []).filter(
    (e) => esObjeto(e) && finito(e.a) && e.a >= 0 && e.a < d.archivos.length && Number.isInteger(e.a) &&
      MODOS_ENLACE.has(e.modo) && typeof e.ruta === 'string');
  const conT = d.archivos.filter((x) => esObjeto(x) && finito(x.t)).map((x) => x.t);
  const tMin = conT.length ? Math.min(...conT) : 0;
  d.archivos = d.archivos.map((x) => {
    if (!esObjeto(x)) throw new ErrorMesa('formato', 'archivo de mesa.json no es un objeto');
    const n = { ...x };
    if (!finito(n.t)) n.t = tMin;
    if (!finito(n.d)) n.d = 0;
    return n;
  });
  return d;
}
