// The four steps of an open project, its status line, the interface sizes and the time saved:
// pure rules over the project's state, its job record and the preferences.
import { format_seconds } from "./motor.js";

export const PASOS = ["material", "mesa", "revision", "exportar"];
export const ZOOM = [0.9, 1, 1.15, 1.3];

// What the rules read of a project, from its state and job record. `ajeno`: the state says a
// job runs that this run of the application did not start.
export function situacion({ estado, rec, ajeno = false }) {
  const propio = Boolean(rec && !rec.fin && !rec.enCola && !rec.fondo);
  const enCola = Boolean(rec && !rec.fin && rec.enCola);
  const ocupado = propio || ajeno;
  const comando = propio ? rec.comando : ajeno ? estado?.trabajo?.comando : null;
  const global = propio ? rec.global : estado?.trabajo?.global ?? 0;
  const ultimo = rec || (estado?.trabajo ? { comando: estado.trabajo.comando, fin: estado.trabajo.estado, quedarse: estado.trabajo.rapido === true, error: estado.trabajo.error || null } : null);
  return {
    propio, enCola, ocupado, ajeno,
    armando: ocupado && comando === "armar",
    analizando: ocupado && comando !== "armar",
    pct: Math.round((global || 0) * 100),
    fallo: Boolean(ultimo && ultimo.fin === "error" && ultimo.error && !ultimo.quedarse),
    armadoFallo: Boolean(ultimo && ultimo.comando === "armar" && ultimo.fin === "error"),
    ultimo,
  };
}

// What the camera folders hold against the analysis, as the state tells it: the analysed clips
// gone ({archivo, ruta, camara}), the cameras whose folder is gone and how many videos have no
// analysis yet; null when nothing differs.
export function material_cambiado(estado) {
  const faltan = Array.isArray(estado?.faltan) ? estado.faltan : [];
  const sinCarpeta = (estado?.camaras || []).filter((c) => c.esta === false);
  const sinAnalizar = estado?.sin_analizar || 0;
  return faltan.length || sinCarpeta.length || sinAnalizar ? { faltan, sinCarpeta, sinAnalizar } : null;
}

// [{id, estado, vivo, puede, sub}] and the natural step.
export function project_steps({ estado, rec, ajeno = false, enviado = false, mesaUsable = true }, t) {
  if (!estado) return { pasos: PASOS.map((id) => ({ id, estado: "falta", vivo: false, puede: false, sub: "" })), natural: "mesa" };
  const s = situacion({ estado, rec, ajeno });
  const r = t.recorrido;
  const corte = Boolean(estado.corte);
  const pendientes = estado.discursos_pendientes || 0;
  const paso = (id, e, sub, vivo = false) => ({ id, estado: e, vivo, sub });
  const camaras = (estado.camaras || []).length;
  const material = paso("material", "hecho", `${r.camaras(camaras)} · ${r.videos(estado.videos_total ?? 0)}`);
  let mesa;
  if (s.enCola) mesa = paso("mesa", "actual", t.estados.enEspera);
  else if (s.analizando) mesa = paso("mesa", "actual", r.pct(s.pct), true);
  else if (s.armando) mesa = paso("mesa", "actual", r.preparando(s.pct), true);
  else if (s.fallo) mesa = paso("mesa", "actual", t.estados.error);
  else if (estado.analisis === "listo") {
    if (pendientes > 0) mesa = paso("mesa", "actual", r.porRevisar(pendientes));
    else if (corte) mesa = paso("mesa", "hecho", r.listo);
    else mesa = paso("mesa", "actual", r.pendiente);
  } else {
    const pausado = s.ultimo?.fin === "pausado";
    mesa = paso("mesa", "actual", pausado ? t.estados.pausado : `${estado.analizados ?? 0} / ${estado.videos_total ?? 0}`);
  }
  let revision;
  if (corte && s.armadoFallo && !s.ocupado) revision = paso("revision", "actual", t.estados.error);
  else if (corte) revision = paso("revision", "hecho", r.planos(estado.planos ?? 0));
  else revision = paso("revision", "falta", r.despues);
  let exportar;
  if (!corte || s.ocupado) exportar = paso("exportar", "falta", "");
  else if (s.armadoFallo) exportar = paso("exportar", "actual", "");
  else if (enviado) exportar = paso("exportar", "hecho", t.estados.enviado);
  else exportar = paso("exportar", "actual", t.estados.listoEnviar);
  const pasos = [material, mesa, revision, exportar].map((p) => ({
    ...p,
    puede: s.ocupado ? p.id === "mesa" || (p.id === "revision" && s.armando && corte) : p.estado !== "falta",
  }));
  const natural = !mesaUsable && corte && !s.ocupado && !s.fallo ? "revision" : "mesa";
  return { pasos, natural };
}

// {texto, tono, vivo}; `fallo` is the last state read's failure, `pendientes` the table's count when loaded.
export function project_status_line({ estado, rec, ajeno = false, fallo = null, enviado = false, pendientes }, t, kind_of) {
  const e = t.estados;
  const trabajando = (comando, global) => ({
    texto: `${comando === "armar" ? e.armando : e.analizando} ${Math.round((global || 0) * 100)} %`,
    tono: "trabajando",
    vivo: true,
  });
  if (rec && !rec.fin && rec.enCola) return { texto: e.enEspera, tono: "", vivo: false };
  if (rec && !rec.fin && !rec.fondo) return trabajando(rec.comando, rec.global);
  if (rec && !rec.fondo && rec.fin === "error") return { texto: e.error, tono: "mal", vivo: false };
  if (!estado) return fallo ? { texto: t.errorProyecto.sub[kind_of(fallo.codigo)], tono: "mal", vivo: false } : { texto: "", tono: "", vivo: false };
  const tr = estado.trabajo;
  if (ajeno && tr) return trabajando(tr.comando, tr.global);
  if (tr?.estado === "error") return { texto: e.error, tono: "mal", vivo: false };
  if (tr?.estado === "interrumpido") return { texto: e.interrumpido, tono: "mal", vivo: false };
  if (tr?.estado === "pausado") return { texto: e.pausado, tono: "", vivo: false };
  const m = material_cambiado(estado);
  if (m?.faltan.length) return { texto: e.faltanClips, tono: "mal", vivo: false };
  if (m?.sinCarpeta.length) return { texto: e.sinCarpeta, tono: "mal", vivo: false };
  const n = pendientes ?? estado.discursos_pendientes ?? 0;
  if ((estado.corte || estado.analisis === "listo") && n > 0) return { texto: e.discursos, tono: "", vivo: false };
  if (estado.corte) return { texto: enviado ? e.enviado : e.listoEnviar, tono: "listo", vivo: false };
  return { texto: e.falta, tono: "", vivo: false };
}

// The interface size in force for a stored one: a value not in the list is the normal size.
export const tamano_en_uso = (guardado) => (ZOOM.includes(guardado) ? guardado : 1);

// One level bigger (+1) or smaller (-1) than the size in force.
export function zoom_levels(actual, paso) {
  const i = ZOOM.indexOf(tamano_en_uso(actual));
  return ZOOM[Math.min(ZOOM.length - 1, Math.max(0, i + paso))];
}

// Seconds saved over the list: 1.5 × material minus the active table time, rounded down.
export function tiempo_ahorrado(registros, carpetas) {
  let total = 0;
  for (const c of carpetas) {
    const r = registros?.[c];
    if (!r || !(r.s >= 60) || !(r.mat > 0)) continue;
    total += Math.max(0, r.mat * 1.5 - r.s);
  }
  if (total >= 3600) return Math.floor(total / 1800) * 1800;
  if (total >= 300) return Math.floor(total / 300) * 300;
  return 0;
}
export const texto_ahorro = (s) => format_seconds(s);

// Runs `tarea` over `items`, at most `n` at a time; answers in the items' order.
export async function run_bounded(items, n, tarea) {
  const salida = new Array(items.length);
  let siguiente = 0;
  const uno = async () => {
    while (siguiente < items.length) {
      const i = siguiente++;
      salida[i] = await tarea(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(n, items.length) }, uno));
  return salida;
}
