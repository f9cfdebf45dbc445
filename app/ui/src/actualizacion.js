// Application updates as the interface offers them: the shell looks for a signed offer; a
// version the user put off with "Más tarde" stays closed until a newer one comes.
import { invoke } from "./puente.js";

export function mostrar_oferta(oferta, cerrada) {
  return Boolean(oferta?.version) && oferta.version !== cerrada;
}

// The offer, or null when there is none or the shell cannot look.
export async function buscar_actualizacion(pedir = invoke) {
  try {
    return (await pedir("actualizacion_buscar")) || null;
  } catch {
    return null;
  }
}

// The download's percentage from the shell's `actualizacion:avance` (bytes received over the
// announced size, capped at 100 and rounded); null while no size was announced.
export function porcentaje_descarga(avance) {
  const total = Number(avance?.total), hecho = Number(avance?.recibido);
  if (!(total > 0) || !Number.isFinite(hecho)) return null;
  return Math.min(100, Math.round((Math.max(0, hecho) / total) * 100));
}

// The progress line of the update dialog in `fase` with the percentage `pct`; null for none.
export function texto_progreso(a, fase, pct) {
  if (fase === "pausando") return a.pausando;
  if (fase !== "instalando") return null;
  return pct == null ? a.descargando : pct >= 100 ? a.instalando : a.descargandoPct(pct);
}

// Installs and restarts; rejects with the shell's text, leaving the running version as it is.
export async function instalar_y_reiniciar(pedir = invoke) {
  await pedir("actualizacion_instalar");
  await pedir("plugin:process|restart");
}

// A check the user asked for: "nueva" with the offer, "al_dia" when there is none, "fallo" when
// the shell could not look.
export async function comprobar_actualizacion(pedir = invoke) {
  try {
    const oferta = (await pedir("actualizacion_buscar")) || null;
    return { respuesta: oferta?.version ? "nueva" : "al_dia", oferta };
  } catch {
    return { respuesta: "fallo", oferta: null };
  }
}

// The update flow's phases: ofrece, despues ("Más tarde"), esperando (install once no job runs),
// pausando, instalando, fallo, seguir (keep working after a failure).

// A version put off with "Más tarde" starts put off.
export const fase_inicial = (oferta, cerrada) => (oferta?.version && !mostrar_oferta(oferta, cerrada) ? "despues" : "ofrece");

// After a check found `oferta`: from `seguir` back to offering; from `despues` too, unless an
// automatic check found the version seen last; any other phase stays.
export function fase_tras_busqueda(fase, { automatica, misma }) {
  if (fase === "seguir") return "ofrece";
  if (fase === "despues") return automatica && misma ? "despues" : "ofrece";
  return fase;
}

// The release note in the interface language: Spanish the first paragraph, English the second
// (or the first when there is only one).
export function nota_en(notas, idioma) {
  const partes = String(notas || "").split(/\n\s*\n/).map((p) => p.trim()).filter(Boolean);
  if (!partes.length) return "";
  return idioma === "en" && partes.length > 1 ? partes[1] : partes[0];
}

// Which pieces show for an offer in `fase` with a job running or not.
export function vista_actualizacion(oferta, fase, ocupado) {
  const hay = Boolean(oferta?.version);
  const banner = hay && fase === "esperando" && ocupado;
  return {
    boton: hay && (fase === "despues" || fase === "seguir"),
    tarjeta: hay && !["esperando", "pausando", "instalando"].includes(fase),
    banner,
    dialogo: hay && ["ofrece", "pausando", "instalando", "fallo", "esperando"].includes(fase) && !banner,
    botones: !hay ? [] : fase === "fallo" ? ["seguir", "reintentar"] : fase === "ofrece" ? (ocupado ? ["masTarde", "alTerminar", "ahora"] : ["masTarde", "ahora"]) : [],
  };
}

// Installing: with jobs running, each running (not queued) one gets "pausar" and the flow waits
// until none runs or `espera` ms pass, looking every `paso` ms; then installs. `fase` hears every
// phase; a failure ends in `fallo`.
export async function instalar_flujo({ corriendo, pausar, fase, instalar = instalar_y_reiniciar, dormir, espera = 20000, paso = 200 }) {
  try {
    const ahora = corriendo();
    if (ahora.length) {
      fase("pausando");
      for (const rec of ahora) await pausar(rec);
      for (let t = 0; t < espera && corriendo().length; t += paso) await dormir(paso);
    }
    fase("instalando");
    await instalar();
  } catch {
    fase("fallo");
  }
}
