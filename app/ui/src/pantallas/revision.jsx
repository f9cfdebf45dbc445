// The last two steps of a project: the cut-ready screen and the export sheet, and the project's
// disk use (measure, free, prepare the viewer again) with what a send sets off.
import React, { useState } from "react";
import * as motor from "../motor.js";
import { invoke } from "../puente.js";
import { linea_espacio, liberable, ofrecer_tras_envio, registro_espacio, tamano } from "../espacio.js";
import { CutReadyScreen } from "./corte.jsx";
import { ExportSheet, al_enviar } from "./exportar.jsx";
import { FreeSpaceDialog } from "./liberar.jsx";

const OCUPADOS = new Set(["proyecto_ocupado", "medios_en_curso"]);

// The project's disk use, owned by the frame: at most one free-space dialog, for one project,
// which stays open when the frame changes screens (an analysis seen starting moves the project
// to its job panel). `dialogo` is the element the frame draws.
export function useEspacio({ seguimiento, t, idioma, prefs, guardar, avisar }) {
  const [dialogo, setDialogo] = useState(null); // {dir, nombre, medida, fase}
  const [oferta, setOferta] = useState(null); // {dir, bytes, disco, liberado}
  const ocupado = (dir) => {
    const r = seguimiento.job_table.get(dir);
    return Boolean(r && !r.fin);
  };
  const cajaError = (e) => {
    const m = e instanceof motor.EngineEventError ? motor.engine_error_of(e).mensaje?.[idioma] : String(e?.message ?? e);
    invoke("plugin:dialog|message", { message: `${t.liberar.noSePudo}\n\n${m || ""}`, kind: "error" }).catch(() => {});
  };
  const medir = async (dir) => {
    try {
      const m = await motor.engine_query("espacio", "--proyecto", dir);
      if (!m) return null;
      const p = prefs();
      guardar({ ...p, espacio: { ...(p.espacio || {}), [dir]: registro_espacio(m, Date.now()) } });
      return m;
    } catch {
      return null;
    }
  };
  const abrirLiberar = async (dir, nombre) => {
    if (ocupado(dir)) return avisar(t.liberar.ocupado);
    try {
      const m = await motor.engine_query("espacio", "--proyecto", dir);
      const p = prefs();
      guardar({ ...p, espacio: { ...(p.espacio || {}), [dir]: registro_espacio(m, Date.now()) } });
      setDialogo({ dir, nombre, medida: m, fase: "pregunta" });
    } catch (e) {
      cajaError(e);
    }
  };
  const liberar = async (huerfanos) => {
    const dir = dialogo.dir;
    setDialogo((d) => ({ ...d, fase: "liberando" }));
    try {
      const r = await motor.engine_query("liberar", "--proyecto", dir, ...(huerfanos ? ["--huerfanos"] : []));
      setDialogo((d) => ({ ...d, fase: r }));
      setOferta((o) => (o && o.dir === dir ? { ...o, liberado: r.liberado } : o));
    } catch (e) {
      const codigo = e instanceof motor.EngineEventError ? e.evento?.codigo : null;
      if (OCUPADOS.has(codigo)) setDialogo((d) => ({ ...d, fase: "ocupado" }));
      else {
        setDialogo(null);
        cajaError(e);
      }
    }
    await seguimiento.refresh_project_state(dir);
    await seguimiento.cargar_mesa(dir);
    await medir(dir);
  };
  const prepararVisor = async (dir) => {
    if (ocupado(dir) || seguimiento.pendientes.has(dir)) return avisar(t.liberar.ocupadoVisor);
    let dejar = null, fin = false;
    const al = (e) => {
      if (e?.tipo === "resultado" && e.sin_lugar) {
        seguimiento.visor_reanudado.delete(dir);
        const s = seguimiento.estados.get(dir);
        if (s) seguimiento.estados.set(dir, { ...s, visor_en_pausa: true });
        setDialogo((d) => ({ dir, nombre: d?.dir === dir ? d.nombre : seguimiento.estados.get(dir)?.nombre || dir.split("/").filter(Boolean).pop() || dir,
          medida: (d?.dir === dir && d.medida) || { ocupa: 0, visor: 0, vistas: 0, empaquetar: 0, en_pausa: true }, fase: { sinLugar: e.sin_lugar } }));
      }
      if (e?.tipo === "fin") {
        fin = true;
        dejar?.();
        medir(dir);
      }
    };
    try {
      dejar = await motor.start_engine_job(seguimiento.nuevo_id("medios"), ["medios", "--proyecto", dir, "--reanudar"], al);
      if (fin) dejar();
    } catch {
      return avisar(t.liberar.ocupadoVisor);
    }
    seguimiento.marcar_visor_reanudado(dir);
    const s = seguimiento.estados.get(dir);
    if (s) seguimiento.estados.set(dir, { ...s, visor_en_pausa: false });
    seguimiento.cambio();
  };
  const ofrecer = async (dir) => {
    setOferta(null);
    const m = await medir(dir);
    const p = prefs();
    const ofrecida = (p.ofrecidaLiberar || []).includes(dir);
    if (!ofrecer_tras_envio(m, { ofrecida, ocupado: ocupado(dir) })) return;
    guardar({ ...p, ofrecidaLiberar: [...(p.ofrecidaLiberar || []), dir] });
    setOferta({ dir, bytes: liberable(m), disco: m.disco || "" });
  };
  const elemento = dialogo ? (
    <FreeSpaceDialog nombre={dialogo.nombre} medida={dialogo.medida} fase={dialogo.fase} t={t} idioma={idioma} liberar={liberar}
      prepararVisor={() => prepararVisor(dialogo.dir)} cerrar={() => setDialogo(null)} />
  ) : null;
  return { medir, abrirLiberar, prepararVisor, ofrecer, oferta, dialogo: elemento };
}

export function ReviewSteps({ dir, estado, rec, paso, t, idioma, seguimiento, prefs, guardar, navegar, informar, avisar, nombre, mesa = null, espacio }) {
  const { oferta, ofrecer: ofrecerEn, medir: medirEn, abrirLiberar: abrirEn } = espacio;
  const medir = () => medirEn(dir);
  const ofrecer = () => ofrecerEn(dir);
  const abrirLiberar = () => abrirEn(dir, nombre);
  const reg = prefs().espacio?.[dir];
  const l = t.liberar;
  const ofertaLinea = oferta?.dir === dir
    ? oferta.liberado != null ? { texto: l.exportLiberaste(tamano(oferta.liberado, idioma)) }
      : { texto: l.exportOferta(tamano(oferta.bytes, idioma), oferta.disco), boton: l.exportBoton, accion: abrirLiberar }
    : null;
  const p = prefs();
  return (
    <>
      {paso === "exportar" ? (
        <ExportSheet key={mesa?.modelo ? "mesa" : "sola"} dir={dir} estado={estado} modelo={mesa?.modelo ?? null} cola={mesa?.cola ?? null} t={t} idioma={idioma} ultimo={rec}
          yaEnviado={(p.enviados || []).includes(dir)} reenviar={(p.reenviar || []).includes(dir)}
          enviado={() => al_enviar({ dir, prefs, guardar, ofrecer, t })} volver={() => navegar({ tipo: "proyecto", dir, paso: mesa?.modelo ? "mesa" : "revision" })}
          irInicio={() => navegar({ tipo: "inicio" })} informar={informar} armar={() => seguimiento.start_job(dir, "armar")} liberar={ofertaLinea} />
      ) : (
        <CutReadyScreen dir={dir} estado={estado} rec={rec} t={t} idioma={idioma} seguimiento={seguimiento}
          exportar={() => navegar({ tipo: "proyecto", dir, paso: "exportar" })} volverMesa={() => navegar({ tipo: "proyecto", dir, paso: "mesa" })}
          lineaEspacio={linea_espacio(reg, t, idioma)} abrirLiberar={abrirLiberar} medir={medir} />
      )}
    </>
  );
}
