/* Resource ids shared by MinimalProvider.c and MinimalProvider.rc. */
#define IDD_WEEKDAYS 1
#define IDD_FILE 2
#define IDC_FIRST_DAY 100 /* seven check boxes, Sunday first, as SYSTEMTIME counts days */
#define IDC_FILE 100
