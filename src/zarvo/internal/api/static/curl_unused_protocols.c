/*
 * The system's static libcurl is built with LDAP, RTMP and Kerberos (GSS-API) support,
 * and linking it pulls in OpenLDAP, librtmp and, through them, GnuTLS, Nettle, GMP,
 * Cyrus SASL, p11-kit and the Kerberos libraries. Several of those exist only as shared
 * libraries, so the provider would not be self-contained, and the rest add start-up work
 * (GnuTLS initialises itself before main) and megabytes of code to every process.
 *
 * The provider's client restricts curl to HTTP and HTTPS (CURLOPT_PROTOCOLS_STR) and never
 * asks for Negotiate authentication or a SOCKS proxy, so curl never reaches these entry
 * points. They are defined here, failing, so that the linker takes them instead of the
 * libraries. Their prototypes come from the libraries' own headers, so a signature that
 * changes with a new library version fails to compile rather than misbehave. Outputs are
 * cleared before failing, so that even an unexpected caller reads defined values.
 *
 * Linked only into the statically linked provider executable, never into a program that
 * uses the shared libcurl.
 */
#include <gssapi/gssapi.h>
#include <lber.h>
#include <ldap.h>
#include <librtmp/rtmp.h>
#include <stddef.h>

/* ---- GSS-API (Kerberos and SPNEGO authentication, SOCKS5 GSS-API) ---- */

static OM_uint32 gss_unsupported(OM_uint32* minor_status) {
  if (minor_status) *minor_status = 0;
  return GSS_S_UNAVAILABLE;
}

static void clear_buffer(gss_buffer_t buffer) {
  if (buffer) {
    buffer->length = 0;
    buffer->value = NULL;
  }
}

gss_OID GSS_C_NT_HOSTBASED_SERVICE = NULL;

OM_uint32 gss_init_sec_context(OM_uint32* minor_status, gss_cred_id_t claimant_cred_handle,
                               gss_ctx_id_t* context_handle, gss_name_t target_name,
                               gss_OID mech_type, OM_uint32 req_flags, OM_uint32 time_req,
                               gss_channel_bindings_t input_chan_bindings,
                               gss_buffer_t input_token, gss_OID* actual_mech_type,
                               gss_buffer_t output_token, OM_uint32* ret_flags,
                               OM_uint32* time_rec) {
  (void)claimant_cred_handle, (void)context_handle, (void)target_name, (void)mech_type;
  (void)req_flags, (void)time_req, (void)input_chan_bindings, (void)input_token;
  if (actual_mech_type) *actual_mech_type = GSS_C_NO_OID;
  if (ret_flags) *ret_flags = 0;
  if (time_rec) *time_rec = 0;
  clear_buffer(output_token);
  return gss_unsupported(minor_status);
}

OM_uint32 gss_delete_sec_context(OM_uint32* minor_status, gss_ctx_id_t* context_handle,
                                 gss_buffer_t output_token) {
  if (context_handle) *context_handle = GSS_C_NO_CONTEXT;
  clear_buffer(output_token);
  if (minor_status) *minor_status = 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_display_name(OM_uint32* minor_status, gss_name_t input_name,
                           gss_buffer_t output_name_buffer, gss_OID* output_name_type) {
  (void)input_name;
  clear_buffer(output_name_buffer);
  if (output_name_type) *output_name_type = GSS_C_NO_OID;
  return gss_unsupported(minor_status);
}

OM_uint32 gss_display_status(OM_uint32* minor_status, OM_uint32 status_value, int status_type,
                             gss_OID mech_type, OM_uint32* message_context,
                             gss_buffer_t status_string) {
  (void)status_value, (void)status_type, (void)mech_type;
  if (message_context) *message_context = 0;
  clear_buffer(status_string);
  return gss_unsupported(minor_status);
}

OM_uint32 gss_import_name(OM_uint32* minor_status, gss_buffer_t input_name_buffer,
                          gss_OID input_name_type, gss_name_t* output_name) {
  (void)input_name_buffer, (void)input_name_type;
  if (output_name) *output_name = GSS_C_NO_NAME;
  return gss_unsupported(minor_status);
}

OM_uint32 gss_inquire_context(OM_uint32* minor_status, gss_ctx_id_t context_handle,
                              gss_name_t* src_name, gss_name_t* targ_name,
                              OM_uint32* lifetime_rec, gss_OID* mech_type, OM_uint32* ctx_flags,
                              int* locally_initiated, int* open) {
  (void)context_handle;
  if (src_name) *src_name = GSS_C_NO_NAME;
  if (targ_name) *targ_name = GSS_C_NO_NAME;
  if (lifetime_rec) *lifetime_rec = 0;
  if (mech_type) *mech_type = GSS_C_NO_OID;
  if (ctx_flags) *ctx_flags = 0;
  if (locally_initiated) *locally_initiated = 0;
  if (open) *open = 0;
  return gss_unsupported(minor_status);
}

OM_uint32 gss_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer) {
  clear_buffer(buffer);
  if (minor_status) *minor_status = 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_name(OM_uint32* minor_status, gss_name_t* input_name) {
  if (input_name) *input_name = GSS_C_NO_NAME;
  if (minor_status) *minor_status = 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_unwrap(OM_uint32* minor_status, gss_ctx_id_t context_handle,
                     gss_buffer_t input_message_buffer, gss_buffer_t output_message_buffer,
                     int* conf_state, gss_qop_t* qop_state) {
  (void)context_handle, (void)input_message_buffer;
  clear_buffer(output_message_buffer);
  if (conf_state) *conf_state = 0;
  if (qop_state) *qop_state = 0;
  return gss_unsupported(minor_status);
}

OM_uint32 gss_wrap(OM_uint32* minor_status, gss_ctx_id_t context_handle, int conf_req_flag,
                   gss_qop_t qop_req, gss_buffer_t input_message_buffer, int* conf_state,
                   gss_buffer_t output_message_buffer) {
  (void)context_handle, (void)conf_req_flag, (void)qop_req, (void)input_message_buffer;
  if (conf_state) *conf_state = 0;
  clear_buffer(output_message_buffer);
  return gss_unsupported(minor_status);
}

/* ---- OpenLDAP (ldap:// and ldaps:// URLs) ---- */

int ldap_url_parse(LDAP_CONST char* url, LDAPURLDesc** ludpp) {
  (void)url;
  if (ludpp) *ludpp = NULL;
  return LDAP_URL_ERR_BADSCHEME;
}

void ldap_free_urldesc(LDAPURLDesc* ludp) { (void)ludp; }

/* Not in ldap.h: curl declares it itself. */
int ldap_pvt_url_scheme2proto(const char* scheme) {
  (void)scheme;
  return -1;
}

int ldap_init_fd(ber_socket_t fd, int proto, LDAP_CONST char* url, LDAP** ldp) {
  (void)fd, (void)proto, (void)url;
  if (ldp) *ldp = NULL;
  return LDAP_NOT_SUPPORTED;
}

int ldap_get_option(LDAP* ld, int option, void* outvalue) {
  (void)ld, (void)option, (void)outvalue;
  return LDAP_OPT_ERROR;
}

int ldap_set_option(LDAP* ld, int option, LDAP_CONST void* invalue) {
  (void)ld, (void)option, (void)invalue;
  return LDAP_OPT_ERROR;
}

char* ldap_err2string(int err) {
  (void)err;
  return (char*)"LDAP is not supported by this program";
}

int ldap_start_tls(LDAP* ld, LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp) {
  (void)ld, (void)serverctrls, (void)clientctrls;
  if (msgidp) *msgidp = -1;
  return LDAP_NOT_SUPPORTED;
}

int ldap_sasl_bind(LDAP* ld, LDAP_CONST char* dn, LDAP_CONST char* mechanism,
                   struct berval* cred, LDAPControl** serverctrls, LDAPControl** clientctrls,
                   int* msgidp) {
  (void)ld, (void)dn, (void)mechanism, (void)cred, (void)serverctrls, (void)clientctrls;
  if (msgidp) *msgidp = -1;
  return LDAP_NOT_SUPPORTED;
}

int ldap_parse_sasl_bind_result(LDAP* ld, LDAPMessage* res, struct berval** servercredp,
                                int freeit) {
  (void)ld, (void)res, (void)freeit;
  if (servercredp) *servercredp = NULL;
  return LDAP_NOT_SUPPORTED;
}

int ldap_search_ext(LDAP* ld, LDAP_CONST char* base, int scope, LDAP_CONST char* filter,
                    char** attrs, int attrsonly, LDAPControl** serverctrls,
                    LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                    int* msgidp) {
  (void)ld, (void)base, (void)scope, (void)filter, (void)attrs, (void)attrsonly;
  (void)serverctrls, (void)clientctrls, (void)timeout, (void)sizelimit;
  if (msgidp) *msgidp = -1;
  return LDAP_NOT_SUPPORTED;
}

int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  (void)ld, (void)msgid, (void)all, (void)timeout;
  if (result) *result = NULL;
  return -1;
}

int ldap_msgtype(LDAPMessage* lm) {
  (void)lm;
  return -1;
}

int ldap_msgfree(LDAPMessage* lm) {
  (void)lm;
  return -1;
}

int ldap_parse_result(LDAP* ld, LDAPMessage* res, int* errcodep, char** matcheddnp,
                      char** errmsgp, char*** referralsp, LDAPControl*** serverctrls,
                      int freeit) {
  (void)ld, (void)res, (void)freeit;
  if (errcodep) *errcodep = LDAP_NOT_SUPPORTED;
  if (matcheddnp) *matcheddnp = NULL;
  if (errmsgp) *errmsgp = NULL;
  if (referralsp) *referralsp = NULL;
  if (serverctrls) *serverctrls = NULL;
  return LDAP_NOT_SUPPORTED;
}

int ldap_get_dn_ber(LDAP* ld, LDAPMessage* e, BerElement** berout, struct berval* dn) {
  (void)ld, (void)e;
  if (berout) *berout = NULL;
  if (dn) {
    dn->bv_len = 0;
    dn->bv_val = NULL;
  }
  return LDAP_NOT_SUPPORTED;
}

int ldap_get_attribute_ber(LDAP* ld, LDAPMessage* e, BerElement* ber, struct berval* attr,
                           struct berval** vals) {
  (void)ld, (void)e, (void)ber;
  if (attr) {
    attr->bv_len = 0;
    attr->bv_val = NULL;
  }
  if (vals) *vals = NULL;
  return LDAP_NOT_SUPPORTED;
}

int ldap_abandon_ext(LDAP* ld, int msgid, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  (void)ld, (void)msgid, (void)serverctrls, (void)clientctrls;
  return LDAP_NOT_SUPPORTED;
}

int ldap_unbind_ext(LDAP* ld, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  (void)ld, (void)serverctrls, (void)clientctrls;
  return LDAP_SUCCESS;
}

void ldap_memfree(void* p) { (void)p; }

void ber_free(BerElement* ber, int freebuf) { (void)ber, (void)freebuf; }

void ber_memfree(void* p) { (void)p; }

void ber_memvfree(void** vector) { (void)vector; }

void ber_bvfree(struct berval* bv) { (void)bv; }

int ber_sockbuf_add_io(Sockbuf* sb, Sockbuf_IO* sbio, int layer, void* arg) {
  (void)sb, (void)sbio, (void)layer, (void)arg;
  return -1;
}

/* ---- librtmp (rtmp:// URLs) ---- */

RTMP* RTMP_Alloc(void) { return NULL; }

void RTMP_Free(RTMP* r) { (void)r; }

void RTMP_Init(RTMP* r) { (void)r; }

void RTMP_Close(RTMP* r) { (void)r; }

int RTMP_SetupURL(RTMP* r, char* url) {
  (void)r, (void)url;
  return FALSE;
}

void RTMP_SetBufferMS(RTMP* r, int size) { (void)r, (void)size; }

int RTMP_Connect1(RTMP* r, RTMPPacket* cp) {
  (void)r, (void)cp;
  return FALSE;
}

int RTMP_ConnectStream(RTMP* r, int seekTime) {
  (void)r, (void)seekTime;
  return FALSE;
}

int RTMP_Read(RTMP* r, char* buf, int size) {
  (void)r, (void)buf, (void)size;
  return -1;
}

int RTMP_Write(RTMP* r, const char* buf, int size) {
  (void)r, (void)buf, (void)size;
  return -1;
}
